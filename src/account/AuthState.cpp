#include "account/AuthState.h"

namespace murmelo {

std::optional<QString> AuthState::codeSentEmail() const {
  if (const auto* sent = std::get_if<CodeSent>(&value_)) return sent->email;
  return std::nullopt;
}

std::optional<AuthUser> AuthState::user() const {
  if (const auto* in = std::get_if<SignedIn>(&value_)) return in->user;
  return std::nullopt;
}

}  // namespace murmelo
