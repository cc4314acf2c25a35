#pragma once

#include "account/AuthUser.h"

#include <QString>
#include <optional>
#include <variant>

namespace murmelo {

// Where sign-in stands: signed out (the start), a code sent to an address, or signed in.
class AuthState {
 public:
  enum class Kind { codeSent, signedIn, signedOut };

  static AuthState codeSent(QString email) { return AuthState(CodeSent{std::move(email)}); }
  static AuthState signedIn(AuthUser user) { return AuthState(SignedIn{std::move(user)}); }
  static AuthState signedOut() { return AuthState(SignedOut{}); }
  AuthState() : AuthState(SignedOut{}) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isSignedIn() const { return kind() == Kind::signedIn; }
  // The address of `codeSent`, otherwise nothing.
  std::optional<QString> codeSentEmail() const;
  // The user of `signedIn`, otherwise nothing.
  std::optional<AuthUser> user() const;

  friend bool operator==(const AuthState&, const AuthState&) = default;

 private:
  struct CodeSent {
    QString email;
    friend bool operator==(const CodeSent&, const CodeSent&) = default;
  };
  struct SignedIn {
    AuthUser user;
    friend bool operator==(const SignedIn&, const SignedIn&) = default;
  };
  struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
  };
  using Value = std::variant<CodeSent, SignedIn, SignedOut>;  // in the order of Kind
  explicit AuthState(Value value) : value_(std::move(value)) {}

  Value value_;
};

}  // namespace murmelo
