#pragma once

#include "account/AuthUser.h"

#include <QString>
#include <optional>

namespace murmelo {

// Where sign-in stands: signed out (the start), a code sent to an address, or signed in.
class AuthState {
 public:
  enum class Kind { codeSent, signedIn, signedOut };

  static AuthState codeSent(QString email);
  static AuthState signedIn(AuthUser user);
  static AuthState signedOut() { return AuthState(); }
  AuthState() = default;

  Kind kind() const { return kind_; }
  bool isSignedIn() const { return kind_ == Kind::signedIn; }
  // The address of `codeSent`, otherwise nothing.
  std::optional<QString> codeSentEmail() const;
  // The user of `signedIn`, otherwise nothing.
  std::optional<AuthUser> user() const;

  // Only the payload of the case counts.
  friend bool operator==(const AuthState& a, const AuthState& b);

 private:
  Kind kind_ = Kind::signedOut;
  QString email_;  // codeSent
  AuthUser user_;  // signedIn
};

}  // namespace murmelo
