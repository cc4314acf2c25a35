#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <strings.h>

#include "core/log/DiagnosticLog.h"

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
  if (address->sa_family == AF_UNIX) return std::string(HttpServer::socketFilePeer);
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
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

using SteadyClock = std::chrono::steady_clock;

// The owner and its group (the proxy's) may connect; nobody else.
constexpr mode_t socketFileMode = 0660;

MHD_Result countForwardedFor(void* count, MHD_ValueKind, const char* key, const char*) {
  if (strcasecmp(key, "X-Forwarded-For") == 0) ++*static_cast<int*>(count);
  return MHD_YES;
}

}  // namespace

struct HttpServer::PendingRequest {
  std::string body;
  std::string client;
  bool tooLarge = false;
  bool answered = false;
  // Handed to the workers, its connection suspended until `reply` is set (under
  // connectionsMutex_).
  bool handedOver = false;
  std::optional<ServiceReply> reply;
};

// One open connection, as the deadline watch and the per-client count see it.
struct HttpServer::Connection {
  int fd = -1;
  SteadyClock::time_point since;  // when the request being received began
  bool receiving = true;          // false while its answer is made and sent
  bool closing = false;
  std::string client;  // the key it is counted under in connectionsPerClient_, or empty
};

struct HttpServer::Callbacks {
  static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* uploadData,
                              size_t* uploadSize, void** state) {
    return static_cast<HttpServer*>(self)->receive(connection, url, method, uploadData, uploadSize,
                                                   state)
               ? MHD_YES
               : MHD_NO;
  }
  static void onCompleted(void* self, MHD_Connection* connection, void** state,
                          MHD_RequestTerminationCode) {
    auto* server = static_cast<HttpServer*>(self);
    if (*state != nullptr) {
      delete static_cast<PendingRequest*>(*state);
      *state = nullptr;
      std::lock_guard lock(server->connectionsMutex_);
      --server->requestsInFlight_;
      server->requestsDone_.notify_all();
    }
    server->requestFinished(connection);
  }
  static void onConnection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      server->connectionStarted(connection, socketContext);
    } else {
      server->connectionClosed(socketContext);
    }
  }
};

HttpServer::HttpServer(AccountApi& api, HttpLimits limits,
                       const std::vector<std::string>& trustedProxies, unsigned proxyHops)
    : api_(api), limits_(limits), proxyHops_(std::max(proxyHops, 1u)) {
  for (const auto& proxy : trustedProxies) {
    if (const auto range = AddressRange::parse(proxy)) trustedProxies_.push_back(*range);
  }
}

HttpServer::~HttpServer() {
  stop();
}

std::optional<HttpServer::Failure> HttpServer::start(const std::string& listen) {
  if (listen.rfind(socketFilePrefix, 0) == 0) {
    return startOnSocketFile(listen.substr(socketFilePrefix.size()));
  }
  const auto address = resolveListen(listen);
  if (!address) {
    return Failure{Error::badAddress, "\"" + listen +
                                          "\" is not HOST:PORT with a numeric address or "
                                          "localhost, nor unix:PATH"};
  }
  const bool ipv6 = address->ai_family == AF_INET6;
  const uint16_t requestedPort =
      ntohs(ipv6 ? reinterpret_cast<const sockaddr_in6*>(address->ai_addr)->sin6_port
                 : reinterpret_cast<const sockaddr_in*>(address->ai_addr)->sin_port);
  if (!launch(ipv6 ? MHD_USE_IPv6 : 0, requestedPort,
              {MHD_OPTION_SOCK_ADDR, 0, address->ai_addr})) {
    return Failure{Error::listenFailed, "cannot listen on " + listen + ": " + std::strerror(errno)};
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
  const std::string host = addressText(address->ai_addr);
  url_ = "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port_);
  return std::nullopt;
}

// The socket file is made with no access for others before it takes connections, so there is
// no moment at which any local user could connect.
std::optional<HttpServer::Failure> HttpServer::startOnSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.front() != '/' || path.size() >= sizeof address.sun_path) {
    return Failure{Error::badAddress, "\"unix:" + path + "\" does not name an absolute path"};
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A socket left by a previous run is replaced; any other file is someone's and kept.
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      return Failure{Error::listenFailed, "cannot listen on " + path + ": not a socket file"};
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto failed = [&] {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    return Failure{Error::listenFailed, "cannot listen on " + path + ": " + reason};
  };
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failed();
  }
  socketFile_ = path;
  if (chmod(path.c_str(), socketFileMode) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      !launch(0, 0, {MHD_OPTION_LISTEN_SOCKET, fd, nullptr})) {
    unlink(path.c_str());
    socketFile_.clear();
    return failed();
  }
  url_ = std::string(socketFilePrefix) + path;
  return std::nullopt;
}

bool HttpServer::launch(unsigned flags, uint16_t port, MHD_OptionItem where) {
  // ITC: what lets drain() stop listening while the threads finish their requests.
  flags |=
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME;
  MHD_OptionItem listenOptions[] = {where, {MHD_OPTION_END, 0, nullptr}};
  daemon_ = MHD_start_daemon(
      flags, port, nullptr, nullptr, &Callbacks::onRequest, this, MHD_OPTION_ARRAY, listenOptions,
      MHD_OPTION_EXTERNAL_LOGGER, &logLibraryMessage, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
      &Callbacks::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::onConnection, this,
      MHD_OPTION_THREAD_POOL_SIZE, limits_.threads, MHD_OPTION_CONNECTION_TIMEOUT,
      limits_.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, limits_.maxConnections,
      MHD_OPTION_END);
  if (daemon_ == nullptr) return false;
  {
    std::lock_guard lock(connectionsMutex_);
    stopping_ = false;
  }
  workers_ = std::make_unique<RequestWorkers>(limits_.threads, limits_.maxConnections);
  watchdog_ = std::thread([this] { watchDeadlines(); });
  return true;
}

void HttpServer::drain(std::chrono::milliseconds limit) {
  if (daemon_ == nullptr) return;
  // New connections are refused from here on, so a proxy sends them to another instance.
  const MHD_socket listening = MHD_quiesce_daemon(daemon_);
  if (listening != MHD_INVALID_SOCKET) close(listening);
  std::unique_lock lock(connectionsMutex_);
  if (!requestsDone_.wait_for(lock, limit, [this] { return requestsInFlight_ == 0; })) {
    murmelo::log("account service",
                 std::to_string(requestsInFlight_) + " requests still unanswered at the stop");
  }
}

unsigned HttpServer::requestsUnderWay() {
  std::lock_guard lock(connectionsMutex_);
  return requestsInFlight_;
}

void HttpServer::stop() {
  if (watchdog_.joinable()) {
    {
      std::lock_guard lock(connectionsMutex_);
      stopping_ = true;
    }
    watchdogWake_.notify_all();
    watchdog_.join();
  }
  // Every request handed over is answered first: the library must not be stopped while it
  // holds a suspended connection.
  if (workers_) workers_->stop();
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  workers_.reset();
  if (!socketFile_.empty()) unlink(socketFile_.c_str());
  socketFile_.clear();
}

bool HttpServer::isTrustedProxy(const std::string& peer) const {
  // Only who may open the socket file connects through it: the proxy.
  if (peer == socketFilePeer) return true;
  const auto address = ClientAddress::parse(peer);
  return address &&
         std::any_of(trustedProxies_.begin(), trustedProxies_.end(),
                     [&](const AddressRange& range) { return range.contains(*address); });
}

void HttpServer::connectionStarted(MHD_Connection* connection, void** socketContext) {
  auto entry = std::make_unique<Connection>();
  const MHD_ConnectionInfo* fd =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  entry->fd = fd ? fd->connect_fd : -1;
  entry->since = SteadyClock::now();
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  const std::string peer = addressText(info ? info->client_addr : nullptr);
  std::lock_guard lock(connectionsMutex_);
  Connection& added = *entry;
  *socketContext = entry.get();
  connections_.emplace(entry.get(), std::move(entry));
  // A proxy's connections carry many clients; each is counted once its request names it.
  if (isTrustedProxy(peer)) return;
  const auto address = ClientAddress::parse(peer);
  if (!countAgainst(added, address ? address->network() : peer) && added.fd >= 0) {
    // The library closes the connection once it sees it shut.
    shutdown(added.fd, SHUT_RDWR);
    added.closing = true;
  }
}

void HttpServer::connectionClosed(void** socketContext) {
  std::lock_guard lock(connectionsMutex_);
  auto* entry = static_cast<Connection*>(*socketContext);
  if (entry == nullptr) return;
  countAgainst(*entry, {});
  connections_.erase(entry);
  *socketContext = nullptr;
}

void HttpServer::requestFinished(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info == nullptr || info->socket_context == nullptr) return;
  std::lock_guard lock(connectionsMutex_);
  auto* entry = static_cast<Connection*>(info->socket_context);
  entry->receiving = true;  // the next request on this connection has its own deadline
  entry->since = SteadyClock::now();
}

bool HttpServer::countAgainst(Connection& connection, const std::string& client) {
  if (connection.client == client) {
    return client.empty() || connectionsPerClient_[client] <= limits_.maxConnectionsPerClient;
  }
  if (!connection.client.empty()) {
    const auto it = connectionsPerClient_.find(connection.client);
    if (it != connectionsPerClient_.end() && --it->second == 0) connectionsPerClient_.erase(it);
  }
  connection.client = client;
  if (client.empty()) return true;
  return ++connectionsPerClient_[client] <= limits_.maxConnectionsPerClient;
}

// Closes connections whose request is not complete within the deadline. The library itself
// only knows a time without any byte, which a client sending one byte now and then never
// reaches.
void HttpServer::watchDeadlines() {
  const auto deadline = std::chrono::seconds(limits_.requestDeadlineSeconds);
  std::unique_lock lock(connectionsMutex_);
  while (!stopping_) {
    watchdogWake_.wait_for(lock, std::chrono::milliseconds(200));
    const auto now = SteadyClock::now();
    for (auto& [key, connection] : connections_) {
      if (connection->receiving && !connection->closing && connection->fd >= 0 &&
          now - connection->since > deadline) {
        // Only shut, never closed here: the socket stays the library's until it reports the
        // connection closed, which waits for this lock.
        shutdown(connection->fd, SHUT_RDWR);
        connection->closing = true;
      }
    }
  }
}

bool HttpServer::receive(MHD_Connection* connection, const char* url, const char* method,
                         const char* uploadData, size_t* uploadSize, void** state) {
  HttpServer& server = *this;
  auto* pending = static_cast<PendingRequest*>(*state);
  if (pending == nullptr) {
    pending = new PendingRequest;
    *state = pending;
    {
      std::lock_guard lock(connectionsMutex_);
      ++requestsInFlight_;
    }
    if (auto refused = server.begin(connection, url, *pending)) {
      pending->answered = true;
      return server.answer(connection, *refused, true);
    }
    // A declared length over the limit is refused before a byte of the body is read.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr) {
      char* end = nullptr;
      errno = 0;
      const unsigned long long declared = std::strtoull(length, &end, 10);
      if (errno == ERANGE || declared > server.limits_.maxBodyBytes) {
        pending->answered = true;
        return server.answer(connection, ServiceReply::error(413, "The request body is too large."),
                             true);
      }
    }
    return true;
  }
  if (pending->handedOver) return answerHandedOver(connection, *pending);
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
  if (const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
      info != nullptr && info->socket_context != nullptr) {
    std::lock_guard lock(connectionsMutex_);
    static_cast<Connection*>(info->socket_context)->receiving = false;
  }
  ApiRequest request =
      server.apiRequest(connection, url, method, std::move(pending->body), pending->client);
  // The health check never waits for the workers: it must answer while they are all busy.
  if (request.path == "/health") return server.answer(connection, api_.handle(request));
  handOver(connection, *pending, std::move(request));
  return true;
}

// The connection is suspended before the job can run, since a worker may resume it at once;
// a job the workers cannot take is answered the same way, through a resume.
void HttpServer::handOver(MHD_Connection* connection, PendingRequest& pending, ApiRequest request) {
  pending.handedOver = true;
  MHD_suspend_connection(connection);
  const auto finish = [this, connection, &pending](ServiceReply reply) {
    {
      std::lock_guard lock(connectionsMutex_);
      pending.reply = std::move(reply);
    }
    MHD_resume_connection(connection);
  };
  const bool taken = workers_->submit(
      [this, finish, request = std::move(request)] { finish(api_.handle(request)); });
  if (!taken) finish(ServiceReply::error(503, "The account service is busy. Try again."));
}

bool HttpServer::answerHandedOver(MHD_Connection* connection, PendingRequest& pending) {
  std::optional<ServiceReply> reply;
  {
    std::lock_guard lock(connectionsMutex_);
    reply = std::move(pending.reply);
    pending.reply.reset();
  }
  if (!reply) return true;  // not yet: the library asks again after the resume
  pending.handedOver = false;
  return answer(connection, *reply);
}

// The headers are in: who the client is, and whether it may go on.
std::optional<ServiceReply> HttpServer::begin(MHD_Connection* connection, const char* url,
                                              PendingRequest& pending) {
  auto client = clientAddress(connection);
  if (auto* refused = std::get_if<ServiceReply>(&client)) {
    // A proxy asks after the service's health in its own name, without X-Forwarded-For; that
    // request touches no budget.
    if (std::string_view(url) == "/health") return std::nullopt;
    return *refused;
  }
  pending.client = std::get<std::string>(client);
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info == nullptr || info->socket_context == nullptr) return std::nullopt;
  const MHD_ConnectionInfo* peerInfo =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!isTrustedProxy(addressText(peerInfo ? peerInfo->client_addr : nullptr))) {
    return std::nullopt;  // counted when it connected
  }
  const auto address = ClientAddress::parse(pending.client);
  std::lock_guard lock(connectionsMutex_);
  auto& entry = *static_cast<Connection*>(info->socket_context);
  if (!countAgainst(entry, address ? address->network() : pending.client)) {
    return ServiceReply::error(503, "Too many connections from this client. Try again later.");
  }
  return std::nullopt;
}

ApiRequest HttpServer::apiRequest(MHD_Connection* connection, const char* url, const char* method,
                                  std::string body, const std::string& client) {
  ApiRequest request;
  request.method = method;
  request.path = url;
  const char* authorization =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
  if (authorization != nullptr) request.authorization = authorization;
  const char* contentType =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  if (contentType != nullptr) request.contentType = contentType;
  const char* origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin");
  if (origin != nullptr) request.origin = origin;
  request.body = std::move(body);
  request.clientAddress = client;
  return request;
}

std::variant<std::string, ServiceReply> HttpServer::clientAddress(
    MHD_Connection* connection) const {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::string peer = addressText(info ? info->client_addr : nullptr);
  if (!isTrustedProxy(peer)) return peer;
  // A second line would be the client's own, and which one the proxy appended is unknown.
  int lines = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &countForwardedFor, &lines);
  if (lines > 1) return ServiceReply::error(400, "More than one X-Forwarded-For header.");
  const char* forwarded =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For");
  if (forwarded == nullptr) {
    return ServiceReply::error(400, "A trusted proxy sent no X-Forwarded-For.");
  }
  // Only the last `proxyHops` entries are the proxies' own word; earlier ones are whatever
  // the client sent.
  std::string entries(forwarded);
  std::string entry;
  for (unsigned hop = 0; hop < proxyHops_; ++hop) {
    const size_t comma = entries.rfind(',');
    if (comma == std::string::npos && hop + 1 < proxyHops_) {
      return ServiceReply::error(400, "X-Forwarded-For names fewer proxies than expected.");
    }
    entry = comma == std::string::npos ? entries : entries.substr(comma + 1);
    entries.erase(comma == std::string::npos ? 0 : comma);
  }
  const size_t begin = entry.find_first_not_of(' ');
  const size_t end = entry.find_last_not_of(' ');
  const auto address = begin == std::string::npos
                           ? std::nullopt
                           : ClientAddress::parse(entry.substr(begin, end - begin + 1));
  if (!address) return ServiceReply::error(400, "X-Forwarded-For does not name an address.");
  return address->text();
}

bool HttpServer::answer(MHD_Connection* connection, const ServiceReply& reply, bool closeAfter) {
  const std::string text =
      reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          "application/json; charset=utf-8");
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
