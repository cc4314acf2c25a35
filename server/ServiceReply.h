#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace murmelo::accountd {

// What one request is answered with: a status and a JSON object, plus any extra headers.
struct ServiceReply {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
  std::vector<std::pair<std::string, std::string>> headers;

  static ServiceReply error(int status, const std::string& message) {
    return ServiceReply{status, {{"error", message}}, {}};
  }
};

}  // namespace murmelo::accountd
