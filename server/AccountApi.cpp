/*
 * Turns one parsed HTTP request into a ServiceReply for the account service. handle wraps route so
 * that exceptions become logged 503 or 500 replies. route checks the origin, then the path,
 * method, content type and JSON fields in that order before calling into the service. Bearer
 * tokens from the Authorization header go to me and signOut, and 401 replies from those gain a
 * challenge header. health answers 503 while stopping_ is set or when the service ping throws.
 */
#include "server/AccountApi.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <variant>

#include "core/log/DiagnosticLog.h"

namespace murmelo::accountd {

namespace {

// A longer token is treated like no token at all: bearerToken returns an empty string.
constexpr size_t maxTokenLength = 512;

// Reads the named string fields of a JSON object body, or says what is wrong with it.
class JsonFields {
 public:
  // Parsing without exceptions leaves a discarded value on malformed input, so building a
  // JsonFields never throws and problem reports the fault instead.
  explicit JsonFields(const std::string& body)
      : json_(nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false)) {}

  std::optional<ServiceReply> problem() const {
    if (json_.is_discarded())
      return ServiceReply::error(400, "The request body is not valid JSON.");
    if (!json_.is_object())
      return ServiceReply::error(400, "The request body must be a JSON object.");
    return std::nullopt;
  }

  // A null field counts as missing, while any other non-string value, such as a number, gets its
  // own 400 message naming the field.
  std::variant<std::string, ServiceReply> string(const char* name) const {
    const auto it = json_.find(name);
    if (it == json_.end() || it->is_null()) {
      return ServiceReply::error(400, std::string("Missing field \"") + name + "\".");
    }
    if (!it->is_string()) {
      return ServiceReply::error(400, std::string("Field \"") + name + "\" must be a string.");
    }
    return it->get<std::string>();
  }

 private:
  nlohmann::json json_;
};

ServiceReply methodNotAllowed(const char* allowed) {
  auto reply = ServiceReply::error(405, "Method not allowed.");
  reply.headers.emplace_back("Allow", allowed);
  return reply;
}

// The database did not answer in time: nothing was decided, and the same request may well
// pass a moment later, here or at another instance.
ServiceReply unavailable() {
  auto reply = ServiceReply::error(503, "The account service is busy. Try again.");
  reply.headers.emplace_back("Retry-After", "5");
  return reply;
}

// Only a 401 gains the Bearer challenge header; every other status passes through unchanged.
ServiceReply unauthorized(ServiceReply reply) {
  if (reply.status == 401) reply.headers.emplace_back("WWW-Authenticate", "Bearer");
  return reply;
}

// True when the header names application/json, with or without parameters.
bool isJsonContentType(const std::string& header) {
  // Example: " Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed to
  // "Application/JSON" and lowercased, so it matches; an empty or all-blank header stops at the
  // npos check.
  std::string type = header.substr(0, header.find(';'));
  const size_t begin = type.find_first_not_of(" \t");
  const size_t end = type.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  type = type.substr(begin, end - begin + 1);
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type == "application/json";
}

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("-._~+/=").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string AccountApi::bearerToken(const std::string& authorization) {
  constexpr std::string_view scheme = "bearer ";
  // A header no longer than "bearer " cannot carry a token. The scheme is compared
  // case-insensitively, so "BEARER abc" and "bearer abc" both yield "abc".
  if (authorization.size() <= scheme.size()) return {};
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != scheme[i]) return {};
  }
  std::string token = authorization.substr(scheme.size());
  while (!token.empty() && token.front() == ' ') token.erase(token.begin());
  while (!token.empty() && token.back() == ' ') token.pop_back();
  // Surrounding spaces are trimmed first, so "Bearer  abc " gives "abc". An empty, overlong or
  // oddly charactered token becomes an empty string, which me and signOut receive as is.
  if (token.empty() || token.size() > maxTokenLength ||
      !std::all_of(token.begin(), token.end(),
                   [](char c) { return isTokenChar(static_cast<unsigned char>(c)); })) {
    return {};
  }
  return token;
}

ServiceReply AccountApi::handle(const ApiRequest& request) {
  try {
    return route(request);
  } catch (const AccountStore::Failure& failure) {
    murmelo::log("account request failed",
                 request.method + " " + request.path + ": " + failure.what());
    // Only a store that reports itself unavailable gets the retryable 503; any other store or
    // standard exception becomes a generic 500.
    if (failure.error() == AccountStore::Error::unavailable) return unavailable();
    return ServiceReply::error(500, "The account service failed. Try again.");
  } catch (const std::exception& failure) {
    murmelo::log("account request failed",
                 request.method + " " + request.path + ": " + failure.what());
    return ServiceReply::error(500, "The account service failed. Try again.");
  }
}

ServiceReply AccountApi::health() {
  if (stopping_) return ServiceReply::error(503, "Stopping.");
  try {
    service_.ping();
  } catch (const std::exception& failure) {
    murmelo::log("account health check failed", failure.what());
    return ServiceReply::error(503, "The database does not answer.");
  }
  return ServiceReply{200, {{"ok", true}}, {}};
}

ServiceReply AccountApi::route(const ApiRequest& request) {
  // An empty origin always passes; a non-empty one must match an entry of allowedOrigins_ exactly,
  // or the request gets a 403 before any routing.
  if (!request.origin.empty() && std::find(allowedOrigins_.begin(), allowedOrigins_.end(),
                                           request.origin) == allowedOrigins_.end()) {
    return ServiceReply::error(403, "Requests from web pages are not accepted.");
  }
  const bool isPost = request.method == "POST";
  if (request.path == "/health") {
    if (request.method != "GET") return methodNotAllowed("GET");
    return health();
  }
  if (request.path == "/me") {
    if (request.method != "GET") return methodNotAllowed("GET");
    return unauthorized(service_.me(bearerToken(request.authorization)));
  }
  if (request.path == "/auth/signout") {
    if (!isPost) return methodNotAllowed("POST");
    return unauthorized(service_.signOut(bearerToken(request.authorization)));
  }
  // The path is checked before the method, so an unknown path gives 404 whatever its method, while
  // a known path with the wrong method gives 405 with an Allow header.
  if (request.path != "/auth/request" && request.path != "/auth/verify") {
    return ServiceReply::error(404, "Not found.");
  }
  if (!isPost) return methodNotAllowed("POST");
  if (!isJsonContentType(request.contentType)) {
    return ServiceReply::error(415, "The request body must be application/json.");
  }

  // The first fault found is the reply: body not an object, then a bad email, then, for verify
  // only, a bad code.
  const JsonFields fields(request.body);
  if (auto problem = fields.problem()) return *problem;
  auto email = fields.string("email");
  if (auto* reply = std::get_if<ServiceReply>(&email)) return *reply;

  if (request.path == "/auth/request") {
    // Requesting a code needs only the email; the client address is passed along as given.
    return service_.requestCode(std::get<std::string>(email), request.clientAddress);
  }
  auto code = fields.string("code");
  if (auto* reply = std::get_if<ServiceReply>(&code)) return *reply;
  return service_.verify(std::get<std::string>(email), std::get<std::string>(code),
                         request.clientAddress);
}

}  // namespace murmelo::accountd
