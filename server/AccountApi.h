#pragma once

#include <atomic>
#include <string>
#include <vector>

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
  std::string contentType;    // the Content-Type header, empty when absent
  std::string origin;         // the Origin header, empty when absent
};

// Maps the four paths of the protocol onto the service and turns what is wrong with a request
// (method, path, content type, JSON, fields, bearer token) into a clear error reply. A database
// that did not answer within its time-out becomes a 503 that asks to try again; other failures
// of the store or the random source a 500; both a log line, their details staying in the log. GET
// /health answers the proxy in front: 200 while the database answers and the service is not
// stopping, 503 otherwise.
//
// Web pages are kept out: a browser sends any page's form or script request with an Origin
// header, and can send a body without a preflight only as a form or text/plain. So a request
// carrying an Origin not in `allowedOrigins` is refused (403), and a body that is not
// declared application/json is refused (415). The app sends no Origin.
class AccountApi {
 public:
  explicit AccountApi(AccountService& service, std::vector<std::string> allowedOrigins = {})
      : service_(service), allowedOrigins_(std::move(allowedOrigins)) {}

  ServiceReply handle(const ApiRequest& request);

  // From now on the health check says the service is going away.
  void stopping() { stopping_ = true; }

  // The token of an "Authorization: Bearer TOKEN" header, or "" when there is none.
  static std::string bearerToken(const std::string& authorization);

 private:
  ServiceReply route(const ApiRequest& request);
  ServiceReply health();

  AccountService& service_;
  std::vector<std::string> allowedOrigins_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace murmelo::accountd
