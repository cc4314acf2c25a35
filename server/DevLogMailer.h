#pragma once

#include "server/Mailer.h"

namespace murmelo::accountd {

// Development mode: instead of sending mail, writes the code to the service's log so a
// developer can sign in from the terminal. The line has exactly this form (scripts and tests
// read it):
//
//   Murmelo: sign-in code — 123456 for alice@example.com
//
// that is, "Murmelo: sign-in code — " + six digits + " for " + the normalised address.
class DevLogMailer final : public Mailer {
 public:
  std::optional<Failure> sendCode(const std::string& email, const std::string& code,
                                  int validMinutes) override;
};

}  // namespace murmelo::accountd
