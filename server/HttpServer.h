#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "server/AccountApi.h"
#include "server/AddressRange.h"
#include "server/ClientAddress.h"
#include "server/RequestWorkers.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_OptionItem;

namespace murmelo::accountd {

struct HttpLimits {
  size_t maxBodyBytes = 16 * 1024;
  // A client must send each whole request, headers and body, within this time of opening
  // the connection or of the previous answer; slow senders cannot hold connections.
  unsigned requestDeadlineSeconds = 10;
  // Time without a byte that closes a connection, also between requests.
  unsigned connectionTimeoutSeconds = 30;
  // Threads reading and writing connections, and as many answering requests.
  unsigned threads = 4;
  unsigned maxConnections = 256;
  unsigned maxConnectionsPerClient = 32;
};

// The HTTP/1.1 front of the service (libmicrohttpd, its own threads). The library's threads
// only read requests and write answers; the requests of the protocol, which wait on the
// database, are answered by as many workers of their own, so that however long the database
// takes, GET /health is still answered at once. Bodies larger than
// the limit are refused with 413 before they are read whole; headers beyond the library's
// per-connection memory are refused by the library itself. A connection that has not sent
// its whole request within the deadline is closed, and each client (network, see
// ClientAddress) holds at most `maxConnectionsPerClient` connections, counted for the client
// a trusted proxy names as well as for direct peers.
class HttpServer {
 public:
  enum class Error { badAddress, listenFailed };
  struct Failure {
    Error error;
    std::string description;
  };

  // Requests from a trusted proxy (a reverse proxy in front of the service: an address or a
  // CIDR range) are counted against the client that X-Forwarded-For names `proxyHops`
  // entries from its end: 1 when one proxy appends the client, 2 when a second trusted
  // proxy stands behind it and appends the first. A request from a trusted proxy without
  // the header, with more than one X-Forwarded-For line, or whose entry at that place is no
  // address, is refused: counting it as the proxy's own would put every client in one
  // budget, or none. Only GET /health is answered to the proxy itself.
  HttpServer(AccountApi& api, HttpLimits limits,
             const std::vector<std::string>& trustedProxies = {}, unsigned proxyHops = 1);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on "HOST:PORT" (an IPv4 address, "[IPv6]" or "localhost"; port 0 picks a free
  // one), or on "unix:PATH", a socket file that its owner and group alone may open: a proxy on
  // the same machine in that group then reaches the service, and no other local user can,
  // as any could a loopback port. Every peer on the socket file is a trusted proxy. Nothing
  // on success.
  std::optional<Failure> start(const std::string& listen);
  // Stops taking connections and waits, up to `limit`, for the requests under way to be
  // answered; then stops.
  void drain(std::chrono::milliseconds limit);
  void stop();

  // Requests whose headers are in and whose answer is not yet out.
  unsigned requestsUnderWay();

  uint16_t port() const { return port_; }
  // "http://HOST:PORT" of the listening socket, or "unix:PATH".
  std::string url() const { return url_; }

  static constexpr std::string_view socketFilePrefix = "unix:";
  // How a peer on the socket file is named where an address is expected.
  static constexpr std::string_view socketFilePeer = "unix";

 private:
  struct PendingRequest;
  struct Connection;
  struct Callbacks;  // the library's C entry points
  std::optional<Failure> startOnSocketFile(const std::string& path);
  // Starts the library's daemon on `where` (a socket address or a listening socket); false
  // with errno set when it does not start.
  bool launch(unsigned flags, uint16_t port, MHD_OptionItem where);
  bool answer(MHD_Connection* connection, const ServiceReply& reply, bool closeAfter = false);
  bool receive(MHD_Connection* connection, const char* url, const char* method,
               const char* uploadData, size_t* uploadSize, void** state);
  std::optional<ServiceReply> begin(MHD_Connection* connection, const char* url,
                                    PendingRequest& pending);
  ApiRequest apiRequest(MHD_Connection* connection, const char* url, const char* method,
                        std::string body, const std::string& client);
  // Gives the request to the workers; its answer goes out once one has made it.
  void handOver(MHD_Connection* connection, PendingRequest& pending, ApiRequest request);
  bool answerHandedOver(MHD_Connection* connection, PendingRequest& pending);
  // The client's address, or the reply that refuses the request.
  std::variant<std::string, ServiceReply> clientAddress(MHD_Connection* connection) const;
  bool isTrustedProxy(const std::string& peer) const;

  // Connection bookkeeping for the deadline and the per-client limit.
  void connectionStarted(MHD_Connection* connection, void** socketContext);
  void connectionClosed(void** socketContext);
  void requestFinished(MHD_Connection* connection);
  // Moves the connection's count to `client`; false when that client is over its limit.
  bool countAgainst(Connection& connection, const std::string& client);
  void watchDeadlines();

  AccountApi& api_;
  HttpLimits limits_;
  std::vector<AddressRange> trustedProxies_;
  unsigned proxyHops_;
  std::condition_variable requestsDone_;
  unsigned requestsInFlight_ = 0;
  std::mutex connectionsMutex_;
  std::condition_variable watchdogWake_;
  std::map<Connection*, std::unique_ptr<Connection>> connections_;
  std::map<std::string, unsigned> connectionsPerClient_;
  bool stopping_ = false;
  std::thread watchdog_;
  std::unique_ptr<RequestWorkers> workers_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  std::string url_;
  std::string socketFile_;  // the socket file made by start(), removed by stop()
};

}  // namespace murmelo::accountd
