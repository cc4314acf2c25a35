/*
 * Development mailer: each sign-in code and its address are written to the diagnostic log, and
 * sending never fails.
 */
#include "server/DevLogMailer.h"

#include "core/log/DiagnosticLog.h"

namespace murmelo::accountd {

std::optional<Mailer::Failure> DevLogMailer::sendCode(const std::string& email,
                                                      const std::string& code, int) {
  murmelo::log("sign-in code", code + " for " + email);
  return std::nullopt;
}

}  // namespace murmelo::accountd
