#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "server/HttpServer.h"
#include "server/SqliteAccountStore.h"

namespace murmelo::accountd {
namespace {

using testing::httpRequest;
using testing::RecordingMailer;
using testing::TempDir;

// What the server answered on a raw connection, and whether it closed the connection
// itself (rather than the client giving up after 5 s of silence).
struct RawAnswer {
  std::string bytes;
  bool closedByServer = false;
};

int connectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

RawAnswer readAnswer(int fd) {
  RawAnswer answer;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.bytes.append(buffer, n);
  answer.closedByServer = n == 0 || (n < 0 && errno == ECONNRESET);
  return answer;
}

// Sends raw bytes and returns everything the server answers before it closes (or 5 s pass).
RawAnswer rawExchange(uint16_t port, const std::string& bytes) {
  const int fd = connectTo(port);
  if (fd < 0) return {};
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  RawAnswer answer = readAnswer(fd);
  close(fd);
  return answer;
}

class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest()
      : store(dir.file("accounts.sqlite")),
        service(store, mailer, testing::testCodeKey, {}),
        api(service),
        server(api, limits()) {
    const auto failure = server.start("127.0.0.1:0");
    EXPECT_FALSE(failure) << failure->description;
    base = server.url();
  }

  static HttpLimits limits() {
    HttpLimits limits;
    limits.maxBodyBytes = 1024;
    limits.threads = 2;
    limits.requestDeadlineSeconds = 2;
    return limits;
  }

  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store;
  AccountService service;
  AccountApi api;
  HttpServer server;
  std::string base;
};

TEST_F(HttpServerTest, SignInOverHttp) {
  const auto json = std::vector<std::string>{"Content-Type: application/json"};
  ASSERT_EQ(
      httpRequest("POST", base + "/auth/request", R"({"email":"Bob@Example.com"})", json).status,
      200);
  const auto verified =
      httpRequest("POST", base + "/auth/verify",
                  R"({"email":"bob@example.com","code":")" + mailer.lastCode("bob@example.com") +
                      R"(","appVersion":"?","macOS":"6.1.0","locale":"de_DE"})",
                  json);
  ASSERT_EQ(verified.status, 200) << verified.body;
  const std::string token = nlohmann::json::parse(verified.body)["token"];
  const auto bearer = std::vector<std::string>{"Authorization: Bearer " + token};

  const auto me = httpRequest("GET", base + "/me", "", bearer);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(nlohmann::json::parse(me.body)["user"]["email"], "bob@example.com");
  EXPECT_EQ(httpRequest("POST", base + "/auth/signout", "", bearer).status, 200);
  EXPECT_EQ(httpRequest("GET", base + "/me", "", bearer).status, 401);
}

TEST_F(HttpServerTest, OversizedBodiesAreRefused) {
  const std::string large = R"({"email":")" + std::string(2000, 'a') + R"(@b.c"})";
  const std::string huge(1 << 20, ' ');
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      {"declared length", large, {}},
      {"a megabyte", huge, {}},
      {"chunked", large, {"Transfer-Encoding: chunked"}},
  };
  for (const auto& c : cases) {
    const auto reply = httpRequest("POST", base + "/auth/request", c.body, c.headers);
    EXPECT_EQ(reply.status, 413) << c.name;
    EXPECT_EQ(reply.body, R"({"error":"The request body is too large."})") << c.name;
  }
  // The server is still there, and nothing was mailed.
  EXPECT_EQ(httpRequest("GET", base + "/me").status, 401);
  EXPECT_EQ(mailer.sent(), 0);
}

TEST_F(HttpServerTest, DeclaredOversizedBodyIsAnsweredBeforeItIsSent) {
  const std::string answer =
      rawExchange(server.port(),
                  "POST /auth/request HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n")
          .bytes;
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
}

TEST_F(HttpServerTest, BrokenRequestsLeaveTheServerUp) {
  const struct {
    const char* name;
    std::string bytes;
    const char* answerStart;
  } cases[] = {
      {"huge header",
       "GET /me HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(40 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      // Not HTTP at all: closed at once, without an answer and without waiting for more.
      {"garbage", "NONSENSE\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    const RawAnswer answer = rawExchange(server.port(), c.bytes);
    EXPECT_EQ(answer.bytes.rfind(c.answerStart, 0), 0u)
        << c.name << ": " << answer.bytes.substr(0, 40);
    if (c.answerStart[0] == '\0') {
      EXPECT_EQ(answer.bytes, "") << c.name;
    }
    EXPECT_TRUE(answer.closedByServer) << c.name;
  }
  EXPECT_EQ(httpRequest("GET", base + "/me").status, 401);
  EXPECT_EQ(mailer.sent(), 0);
}

// A client that sends its request slowly, a byte now and then, never reaches the idle
// timeout; the deadline for the whole request closes it all the same, without an answer.
TEST_F(HttpServerTest, ASlowRequestIsCutOffAtTheDeadline) {
  // Body cut short: the rest of the body never comes.
  const RawAnswer cutShort = rawExchange(
      server.port(), "POST /auth/request HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"em");
  EXPECT_TRUE(cutShort.closedByServer);
  EXPECT_EQ(cutShort.bytes, "");

  // Headers trickling in, one line every half second, for longer than the deadline.
  const int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  send(fd, "GET /me HTTP/1.1\r\n", 17, MSG_NOSIGNAL);
  bool cutOff = false;
  for (int i = 0; i < 16 && !cutOff; ++i) {
    usleep(500'000);
    const std::string line = "X-Slow-" + std::to_string(i) + ": a\r\n";
    cutOff = send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0;
    pollfd closed{fd, POLLIN, 0};
    if (poll(&closed, 1, 0) == 1) cutOff = readAnswer(fd).closedByServer;
  }
  close(fd);
  EXPECT_TRUE(cutOff) << "the trickling request was still open after 8 s";
  EXPECT_EQ(mailer.sent(), 0);
}

TEST(HttpServerClient, IsTheProxysLastForwardedAddressOnlyWhenTheProxyIsTrusted) {
  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store(dir.file("accounts.sqlite"));
  AccountPolicy onePerClient;
  onePerClient.codesPerClient = 1;
  AccountService service(store, mailer, testing::testCodeKey, onePerClient);
  AccountApi api(service);
  // The proxy as an IPv4-mapped IPv6 address is the same proxy as the peer 127.0.0.1.
  HttpServer behindProxy(api, {}, {"::ffff:127.0.0.1"});
  // Two proxies in a row, the inner one named by its range.
  HttpServer behindTwo(api, {}, {"10.9.0.0/16", "127.0.0.0/8"}, 2);
  HttpServer direct(api, {});
  ASSERT_FALSE(behindProxy.start("127.0.0.1:0"));
  ASSERT_FALSE(behindTwo.start("127.0.0.1:0"));
  ASSERT_FALSE(direct.start("127.0.0.1:0"));

  const struct {
    const HttpServer* server;
    std::vector<std::string> forwardedFor;
    const char* email;
    long status;
  } cases[] = {
      {&behindProxy, {"203.0.113.1"}, "a@example.com", 200},
      {&behindProxy, {"203.0.113.2"}, "b@example.com", 200},
      {&behindProxy, {"198.51.100.7, 203.0.113.1"}, "c@example.com", 429},    // spoofed first entry
      {&behindProxy, {"198.51.100.8", "203.0.113.5"}, "f@example.com", 400},  // two lines
      {&behindProxy, {"203.0.113.6, not-an-address"}, "g@example.com", 400},
      {&behindProxy, {}, "h@example.com", 400},  // a proxy that names nobody
      {&behindTwo, {"198.51.100.9, 10.9.0.1"}, "i@example.com", 200},
      {&behindTwo, {"203.0.113.1, 198.51.100.9, 10.9.0.2"}, "j@example.com", 429},
      {&behindTwo, {"198.51.100.10"}, "k@example.com", 400},  // passed one proxy only
      {&direct, {"203.0.113.3"}, "d@example.com", 200},       // counted as 127.0.0.1
      {&direct, {"203.0.113.4"}, "e@example.com", 429},
  };
  EXPECT_EQ(httpRequest("GET", behindProxy.url() + "/health").status, 200);  // the proxy's own
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    for (const auto& value : c.forwardedFor) headers.push_back("X-Forwarded-For: " + value);
    const auto reply = httpRequest("POST", c.server->url() + "/auth/request",
                                   std::string(R"({"email":")") + c.email + R"("})", headers);
    EXPECT_EQ(reply.status, c.status) << c.email;
  }
}

// With the proxy on the same machine, the service listens on a socket file that only its own
// user and group (the proxy's) may open: unlike a loopback port, no other local user reaches
// it to name a client of their choosing. Whatever connects there is the proxy.
TEST(HttpServerSocketFile, OnlyItsGroupMayConnectAndEveryPeerIsTheProxy) {
  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store(dir.file("accounts.sqlite"));
  AccountPolicy onePerClient;
  onePerClient.codesPerClient = 1;
  AccountService service(store, mailer, testing::testCodeKey, onePerClient);
  AccountApi api(service);
  const std::string path = dir.file("accountd.sock");

  std::ofstream(path) << "someone's file\n";
  HttpServer refused(api, {});
  const auto failure = refused.start("unix:" + path);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, HttpServer::Error::listenFailed);
  std::filesystem::remove(path);  // it was kept

  HttpServer server(api, {});
  ASSERT_FALSE(server.start("unix:" + path));
  EXPECT_EQ(server.url(), "unix:" + path);
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  const auto request = [&](const char* email, std::vector<std::string> headers) {
    return httpRequest("POST", "http://localhost/auth/request",
                       std::string(R"({"email":")") + email + R"("})", headers, path)
        .status;
  };
  EXPECT_EQ(httpRequest("GET", "http://localhost/health", {}, {}, path).status, 200);
  EXPECT_EQ(request("a@example.com", {"X-Forwarded-For: 203.0.113.1"}), 200);
  EXPECT_EQ(request("b@example.com", {"X-Forwarded-For: 203.0.113.2"}), 200);
  EXPECT_EQ(request("c@example.com", {"X-Forwarded-For: 203.0.113.1"}), 429);
  EXPECT_EQ(request("d@example.com", {}), 400);  // the proxy names nobody
  server.stop();
  EXPECT_FALSE(std::filesystem::exists(path));

  // A socket file that a run which crashed left behind is replaced.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  HttpServer restarted(api, {});
  EXPECT_FALSE(restarted.start("unix:" + path));
  EXPECT_EQ(httpRequest("GET", "http://localhost/health", {}, {}, path).status, 200);
}

// Behind a proxy every connection comes from the proxy's address; the limit on connections
// per client still holds for each client the proxy names.
TEST(HttpServerClient, ConnectionsPerClientAreCountedBehindTheProxy) {
  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store(dir.file("accounts.sqlite"));
  AccountService service(store, mailer, testing::testCodeKey, {});
  AccountApi api(service);
  HttpLimits limits;
  limits.maxConnectionsPerClient = 2;
  HttpServer server(api, limits, {"127.0.0.1"});
  ASSERT_FALSE(server.start("127.0.0.1:0"));

  const std::string held =
      "POST /auth/request HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.50\r\n"
      "Content-Length: 40\r\n\r\n";
  std::vector<int> open;
  for (int i = 0; i < 2; ++i) {
    open.push_back(connectTo(server.port()));
    ASSERT_GE(open.back(), 0);
    ASSERT_EQ(send(open.back(), held.data(), held.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(held.size()));
  }
  // Refused once the server has read both held requests' headers.
  long status = 0;
  for (int i = 0; i < 100 && status != 503; ++i) {
    status = httpRequest("GET", server.url() + "/me", "", {"X-Forwarded-For: 203.0.113.50"}).status;
    if (status != 503) usleep(100'000);
  }
  EXPECT_EQ(status, 503);
  EXPECT_EQ(httpRequest("GET", server.url() + "/me", "", {"X-Forwarded-For: 203.0.113.51"}).status,
            401);
  for (const int fd : open) close(fd);
}

// A store whose budgets wait until the test lets them go on, as a database that stopped
// answering does.
class StalledStore final : public testing::StoreOverlay {
 public:
  using StoreOverlay::StoreOverlay;
  std::optional<size_t> charge(const std::vector<RateCharge>& charges, UnixTime now) override {
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return StoreOverlay::charge(charges, now);
  }
  bool waitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

// Requests that wait on the database occupy the workers only: with every worker and more
// requests waiting, the health check is still answered at once.
TEST(HttpServerWorkers, BusyWorkersDoNotHoldUpTheHealthCheck) {
  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore file(dir.file("accounts.sqlite"));
  StalledStore store(file);
  AccountService service(store, mailer, testing::testCodeKey, {});
  AccountApi api(service);
  HttpLimits limits;
  limits.threads = 1;
  HttpServer server(api, limits);
  ASSERT_FALSE(server.start("127.0.0.1:0"));

  std::vector<std::future<testing::HttpResult>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::async(std::launch::async, [&, i] {
      return httpRequest("POST", server.url() + "/auth/request",
                         R"({"email":"user)" + std::to_string(i) + R"(@example.com"})");
    }));
  }
  ASSERT_TRUE(store.waitForWaiting(1));
  for (int i = 0; i < 500 && server.requestsUnderWay() < 3; ++i) usleep(20'000);
  ASSERT_EQ(server.requestsUnderWay(), 3u);
  EXPECT_EQ(httpRequest("GET", server.url() + "/health").status, 200);

  store.release();
  for (auto& request : waiting) EXPECT_EQ(request.get().status, 200);
}

// On a stop the service stops taking connections, so the proxy turns to another instance,
// but answers the request it is receiving.
TEST_F(HttpServerTest, ADrainAnswersTheRequestUnderWayAndTakesNoNewOne) {
  const std::string body = R"({"email":"erin@example.com"})";
  const int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  const std::string head =
      "POST /auth/request HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5);
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  for (int i = 0; i < 200 && server.requestsUnderWay() == 0; ++i) usleep(20'000);
  ASSERT_EQ(server.requestsUnderWay(), 1u);

  std::thread draining([&] { server.drain(std::chrono::seconds(20)); });
  int refused = -1;
  for (int i = 0; i < 200 && refused < 0; ++i) {
    const int other = connectTo(server.port());
    if (other < 0)
      refused = 1;
    else
      close(other), usleep(20'000);
  }
  EXPECT_EQ(refused, 1) << "new connections were still taken";
  const std::string rest = body.substr(5);
  send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  const RawAnswer answer = readAnswer(fd);
  close(fd);
  draining.join();
  EXPECT_EQ(answer.bytes.rfind("HTTP/1.1 200", 0), 0u) << answer.bytes;
  EXPECT_EQ(mailer.sent(), 1);
}

TEST(HttpServerStart, ReportsAddressesItCannotUse) {
  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store(dir.file("accounts.sqlite"));
  AccountService service(store, mailer, testing::testCodeKey, {});
  AccountApi api(service);
  HttpServer first(api, {});
  ASSERT_FALSE(first.start("127.0.0.1:0"));
  const struct {
    std::string listen;
    HttpServer::Error error;
  } cases[] = {
      {"127.0.0.1", HttpServer::Error::badAddress},
      {"example.com:80", HttpServer::Error::badAddress},
      {"127.0.0.1:99999", HttpServer::Error::badAddress},
      {"127.0.0.1:" + std::to_string(first.port()), HttpServer::Error::listenFailed},
  };
  for (const auto& c : cases) {
    HttpServer server(api, {});
    const auto failure = server.start(c.listen);
    ASSERT_TRUE(failure) << c.listen;
    EXPECT_EQ(failure->error, c.error) << c.listen;
  }
  HttpServer ipv6(api, {});
  if (!ipv6.start("[::1]:0")) {
    EXPECT_EQ(ipv6.url().rfind("http://[::1]:", 0), 0u);
  }
}

}  // namespace
}  // namespace murmelo::accountd
