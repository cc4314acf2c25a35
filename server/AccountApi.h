#pragma once

#include <string>

#include "server/AccountService.h"
#include "server/ServiceReply.h"

namespace murmelo::accountd {

// One HTTP request as the transport hands it over: the body is complete and within limits.
struct ApiRequest {
  std::string method;
  std::string path;
  std::string authorization;  // the Authorization header, empty when absent
  std::string body;
  std::string clientAddress;  // the peer's network address, for rate limits
};

// Maps the four paths of the protocol onto the service and turns what is wrong with a request
// (method, path, JSON, fields, bearer token) into a clear error reply. Failures of the store
// or the random source become a 500 and a log line; their details stay in the log.
class AccountApi {
 public:
  explicit AccountApi(AccountService& service) : service_(service) {}

  ServiceReply handle(const ApiRequest& request);

  // The token of an "Authorization: Bearer TOKEN" header, or "" when there is none.
  static std::string bearerToken(const std::string& authorization);

 private:
  ServiceReply route(const ApiRequest& request);

  AccountService& service_;
};

}  // namespace murmelo::accountd
