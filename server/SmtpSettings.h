#pragma once

#include <string>

namespace murmelo::accountd {

// How sign-in codes leave by mail.
struct SmtpSettings {
  enum class Tls {
    none,      // plain SMTP: only for a relay on this machine
    startTls,  // upgrade on the submission port (587), required
    implicit,  // TLS from the first byte (465)
  };

  std::string host;  // empty: no mail server configured
  int port = 587;
  Tls tls = Tls::startTls;
  std::string user;
  std::string password;
  std::string from = "Murmelo <no-reply@localhost>";
  std::string caFile;  // extra certificate authority, for a relay with its own certificate
  long timeoutSeconds = 30;
};

}  // namespace murmelo::accountd
