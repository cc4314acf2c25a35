#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "core/Log.h"

namespace murmelo::accountd {

namespace {

void logLibraryMessage(void*, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  std::string text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  murmelo::log("account service HTTP", text);
}

std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address == nullptr) return "unknown";
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
              sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// Splits "HOST:PORT" or "[HOST]:PORT" and resolves it without any name lookup beyond the
// hosts file ("localhost").
std::unique_ptr<addrinfo, AddrInfoDeleter> resolveListen(const std::string& listen) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) return nullptr;
  std::string host = listen.substr(0, colon);
  const std::string port = listen.substr(colon + 1);
  if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
      std::stoul(port) > 65535) {
    return nullptr;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  if (host != "localhost") hints.ai_flags |= AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return nullptr;
  return std::unique_ptr<addrinfo, AddrInfoDeleter>(found);
}

}  // namespace

struct HttpServer::PendingRequest {
  std::string body;
  bool tooLarge = false;
  bool answered = false;
};

struct HttpServer::Callbacks {
  static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* uploadData,
                              size_t* uploadSize, void** state) {
    return static_cast<HttpServer*>(self)->receive(connection, url, method, uploadData,
                                                   uploadSize, state)
               ? MHD_YES
               : MHD_NO;
  }
  static void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<PendingRequest*>(*state);
    *state = nullptr;
  }
};

HttpServer::HttpServer(AccountApi& api, HttpLimits limits, std::vector<std::string> trustedProxies)
    : api_(api), limits_(limits), trustedProxies_(std::move(trustedProxies)) {}

HttpServer::~HttpServer() { stop(); }

std::optional<HttpServer::Failure> HttpServer::start(const std::string& listen) {
  const auto address = resolveListen(listen);
  if (!address) {
    return Failure{Error::badAddress,
                   "\"" + listen + "\" is not HOST:PORT with a numeric address or localhost"};
  }
  const bool ipv6 = address->ai_family == AF_INET6;
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  if (ipv6) flags |= MHD_USE_IPv6;
  const uint16_t requestedPort = ntohs(
      ipv6 ? reinterpret_cast<const sockaddr_in6*>(address->ai_addr)->sin6_port
           : reinterpret_cast<const sockaddr_in*>(address->ai_addr)->sin_port);
  daemon_ = MHD_start_daemon(
      flags, requestedPort, nullptr, nullptr,
      &Callbacks::onRequest, this,
      MHD_OPTION_EXTERNAL_LOGGER, &logLibraryMessage, nullptr,
      MHD_OPTION_SOCK_ADDR, address->ai_addr,
      MHD_OPTION_NOTIFY_COMPLETED,
      &Callbacks::onCompleted, this,
      MHD_OPTION_THREAD_POOL_SIZE, limits_.threads,
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.connectionTimeoutSeconds,
      MHD_OPTION_CONNECTION_LIMIT, limits_.maxConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.maxConnectionsPerClient,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    return Failure{Error::listenFailed, "cannot listen on " + listen + ": " + std::strerror(errno)};
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
  const std::string host = addressText(address->ai_addr);
  url_ = "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port_);
  return std::nullopt;
}

void HttpServer::stop() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

bool HttpServer::receive(MHD_Connection* connection, const char* url, const char* method,
                         const char* uploadData, size_t* uploadSize, void** state) {
  HttpServer& server = *this;
  auto* pending = static_cast<PendingRequest*>(*state);
  if (pending == nullptr) {
    pending = new PendingRequest;
    *state = pending;
    // A declared length over the limit is refused before a byte of the body is read.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr) {
      char* end = nullptr;
      errno = 0;
      const unsigned long long declared = std::strtoull(length, &end, 10);
      if (errno == ERANGE || declared > server.limits_.maxBodyBytes) {
        pending->answered = true;
        return server.answer(connection,
                             ServiceReply::error(413, "The request body is too large."), true);
      }
    }
    return true;
  }
  if (pending->answered) {
    *uploadSize = 0;  // the answer is out; whatever still arrives is dropped
    return true;
  }
  if (*uploadSize > 0) {
    // Bodies without a declared length (chunked) are counted as they arrive.
    if (!pending->tooLarge && pending->body.size() + *uploadSize <= server.limits_.maxBodyBytes) {
      pending->body.append(uploadData, *uploadSize);
    } else {
      pending->tooLarge = true;
      pending->body.clear();
    }
    *uploadSize = 0;
    return true;
  }
  pending->answered = true;
  if (pending->tooLarge) {
    return server.answer(connection, ServiceReply::error(413, "The request body is too large."),
                         true);
  }
  return server.answer(connection,
                       server.dispatch(connection, url, method, std::move(pending->body)));
}

ServiceReply HttpServer::dispatch(MHD_Connection* connection, const char* url, const char* method,
                                  std::string body) {
  ApiRequest request;
  request.method = method;
  request.path = url;
  const char* authorization =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
  if (authorization != nullptr) request.authorization = authorization;
  request.body = std::move(body);
  request.clientAddress = clientAddress(connection);
  return api_.handle(request);
}

std::string HttpServer::clientAddress(MHD_Connection* connection) const {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::string peer = addressText(info ? info->client_addr : nullptr);
  if (std::find(trustedProxies_.begin(), trustedProxies_.end(), peer) == trustedProxies_.end()) {
    return peer;
  }
  // Only the last entry is the proxy's own word; earlier ones are whatever the client sent.
  const char* forwarded = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For");
  if (forwarded == nullptr) return peer;
  std::string last(forwarded);
  if (const size_t comma = last.rfind(','); comma != std::string::npos) last.erase(0, comma + 1);
  const size_t begin = last.find_first_not_of(' ');
  const size_t end = last.find_last_not_of(' ');
  if (begin == std::string::npos) return peer;
  return last.substr(begin, end - begin + 1);
}

bool HttpServer::answer(MHD_Connection* connection, const ServiceReply& reply, bool closeAfter) {
  const std::string text =
      reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json; charset=utf-8");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  if (closeAfter) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result result =
      MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return result == MHD_YES;
}

}  // namespace murmelo::accountd
