#pragma once

#include "server/Clock.h"
#include "server/Mailer.h"
#include "server/SmtpSettings.h"

namespace murmelo::accountd {

// Sends each code as a short plain-text mail through an SMTP server (libcurl), one
// connection per mail. With STARTTLS or TLS the server's certificate is verified.
class SmtpMailer final : public Mailer {
 public:
  explicit SmtpMailer(SmtpSettings settings, Clock clock = systemNow);

  std::optional<Failure> sendCode(const std::string& email, const std::string& code,
                                  int validMinutes) override;

  // The whole message, headers and body, with CRLF line ends. The address must already be
  // a checked one (no line breaks).
  std::string message(const std::string& email, const std::string& code, int validMinutes) const;

 private:
  std::string url() const;
  // The bare address of the From setting, "<a@b>", for the envelope.
  std::string envelopeSender() const;

  SmtpSettings settings_;
  Clock clock_;
};

}  // namespace murmelo::accountd
