#pragma once

#include <optional>
#include <string>

namespace murmelo::accountd {

// Delivers sign-in codes. Implementations are called from several request threads at once.
class Mailer {
 public:
  struct Failure {
    std::string description;
  };

  virtual ~Mailer() = default;
  // Nothing when the code was handed on for delivery.
  virtual std::optional<Failure> sendCode(const std::string& email, const std::string& code,
                                          int validMinutes) = 0;
};

}  // namespace murmelo::accountd
