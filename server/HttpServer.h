#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/AccountApi.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace murmelo::accountd {

struct HttpLimits {
  size_t maxBodyBytes = 16 * 1024;
  unsigned connectionTimeoutSeconds = 30;
  unsigned threads = 4;
  unsigned maxConnections = 256;
  unsigned maxConnectionsPerClient = 32;
};

// The HTTP/1.1 front of the service (libmicrohttpd, its own threads). Bodies larger than
// the limit are refused with 413 before they are read whole; headers beyond the library's
// per-connection memory are refused by the library itself.
class HttpServer {
 public:
  enum class Error { badAddress, listenFailed };
  struct Failure {
    Error error;
    std::string description;
  };

  // Requests from a trusted proxy (a reverse proxy in front of the service) are counted
  // against the client that the proxy names last in X-Forwarded-For.
  HttpServer(AccountApi& api, HttpLimits limits, std::vector<std::string> trustedProxies = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on "HOST:PORT" (an IPv4 address, "[IPv6]" or "localhost"); port 0 picks a free
  // one. Nothing on success.
  std::optional<Failure> start(const std::string& listen);
  void stop();

  uint16_t port() const { return port_; }
  // "http://HOST:PORT" of the listening socket.
  std::string url() const { return url_; }

 private:
  struct PendingRequest;
  struct Callbacks;  // the library's C entry points
  bool answer(MHD_Connection* connection, const ServiceReply& reply, bool closeAfter = false);
  bool receive(MHD_Connection* connection, const char* url, const char* method,
               const char* uploadData, size_t* uploadSize, void** state);
  ServiceReply dispatch(MHD_Connection* connection, const char* url, const char* method,
                        std::string body);
  std::string clientAddress(MHD_Connection* connection) const;

  AccountApi& api_;
  HttpLimits limits_;
  std::vector<std::string> trustedProxies_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  std::string url_;
};

}  // namespace murmelo::accountd
