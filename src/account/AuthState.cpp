/*
 * Builds the sign-in states and reads their payloads: each factory starts from a signed-out value
 * and fills only its case's field, and each accessor answers only for its own case.
 */
#include "account/AuthState.h"

namespace murmelo {

AuthState AuthState::codeSent(QString email) {
  AuthState state;
  state.kind_ = Kind::codeSent;
  state.email_ = std::move(email);
  return state;
}

AuthState AuthState::signedIn(AuthUser user) {
  AuthState state;
  state.kind_ = Kind::signedIn;
  state.user_ = std::move(user);
  return state;
}

std::optional<QString> AuthState::codeSentEmail() const {
  if (kind_ != Kind::codeSent) return std::nullopt;
  return email_;
}

std::optional<AuthUser> AuthState::user() const {
  if (kind_ != Kind::signedIn) return std::nullopt;
  return user_;
}

bool operator==(const AuthState& a, const AuthState& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case AuthState::Kind::codeSent:
      return a.email_ == b.email_;
    case AuthState::Kind::signedIn:
      return a.user_ == b.user_;
    case AuthState::Kind::signedOut:
      return true;
  }
  // Every enumerator returns inside the switch, so this is reached only for a kind_ outside them.
  return false;
}

}  // namespace murmelo
