// Two murmelo-accountd instances on one PostgreSQL database behind nginx, as a service with
// several instances runs: whichever instance a request reaches, it sees the same codes,
// sessions and budgets, and losing an instance loses nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "PostgresTestSupport.h"
#include "ServerTestSupport.h"

namespace murmelo::accountd {
namespace {

using testing::ChildProcess;
using testing::httpRequest;
using testing::TempDir;
using testing::waitForCode;
using testing::waitForUrl;

// A loopback port nobody listens on at the moment.
uint16_t freePort() {
  // Binding to port 0 on loopback lets the kernel pick an unused port. The port is read back and
  // the socket closed, so the proxy can listen on it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

const std::string json = "Content-Type: application/json";

class AccountdClusterTest : public ::testing::Test {
 protected:
  // Skips unless a fresh database is provided. Both instances listen on a port of their own
  // choosing, share the database and key file, trust loopback proxies for the client address, and
  // allow three codes per address.
  void SetUp() override {
    database = testing::freshPostgresDatabase();
    if (database.empty()) GTEST_SKIP() << "runs under tests/support/with-postgres.sh";
    // Both instances read this key, so a code stored by one can be checked by the other. Mode 0600
    // is set because the key loader refuses files others can read.
    std::ofstream(dir.file("code.key")) << std::string(64, 'c') << "\n";
    chmod(dir.file("code.key").c_str(), 0600);
    for (auto& instance : instances) {
      instance = std::make_unique<ChildProcess>(
          std::vector<std::string>{ACCOUNTD_BINARY, "--listen", "127.0.0.1:0", "--database",
                                   database, "--key-file", dir.file("code.key"), "--dev",
                                   "--trusted-proxy", "127.0.0.0/8", "--codes-per-address", "3"});
    }
    for (size_t i = 0; i < instances.size(); ++i) {
      // Reads the URL each instance reports after binding, and shows its transcript if it reports
      // none.
      const auto url = waitForUrl(*instances[i]);
      ASSERT_TRUE(url) << instances[i]->transcript;
      urls[i] = *url;
    }
    // The proxy starts last, once both instance URLs are known for its upstream list.
    startNginx();
  }

  void startNginx() {
    const std::string folder = dir.file("nginx");
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);  // its workers may run as another user
    const uint16_t port = freePort();
    std::ofstream(folder + "/nginx.conf")
        << "daemon off;\n"
        << "worker_processes 1;\n"
        << "pid " << folder << "/nginx.pid;\n"
        << "error_log " << folder << "/error.log warn;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  access_log off;\n"
        << "  client_body_temp_path " << folder << "/body;\n"
        << "  proxy_temp_path " << folder << "/proxy;\n"
        << "  fastcgi_temp_path " << folder << "/fastcgi;\n"
        << "  uwsgi_temp_path " << folder << "/uwsgi;\n"
        << "  scgi_temp_path " << folder << "/scgi;\n"
        << "  upstream accountd {\n"
        << "    server " << urls[0].substr(7) << ";\n"
        << "    server " << urls[1].substr(7) << ";\n"
        << "  }\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port << ";\n"
        << "    location / {\n"
        << "      proxy_pass http://accountd;\n"
        << "      proxy_set_header X-Forwarded-For $remote_addr;\n"
        << "      proxy_next_upstream error timeout;\n"
        << "      proxy_connect_timeout 2s;\n"
        << "    }\n"
        << "  }\n"
        << "}\n";
    nginx = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/nginx", "-p", folder,
                                                                    "-c", folder + "/nginx.conf",
                                                                    "-e", folder + "/error.log"});
    proxy = "http://127.0.0.1:" + std::to_string(port);
    // Polls /health up to 200 times, 50 ms apart, which gives the proxy about ten seconds to come
    // up.
    for (int i = 0; i < 200; ++i) {
      if (httpRequest("GET", proxy + "/health").status == 200) return;
      usleep(50'000);
    }
    FAIL() << "nginx did not come up";
  }

  // A request straight to one instance, as the proxy would forward it for `client`.
  testing::HttpResult direct(size_t instance, const std::string& method, const std::string& path,
                             const std::string& body = {}, std::vector<std::string> headers = {},
                             const std::string& client = "203.0.113.7") {
    // The instances trust loopback proxies, so this header sets the client address that budgets
    // count.
    headers.push_back("X-Forwarded-For: " + client);
    return httpRequest(method, urls[instance] + path, body, headers);
  }

  // The next code the instance logged for `email`, past those for other addresses.
  std::optional<testing::CodeLine> codeFor(size_t instance, const std::string& email) {
    // Skips code lines logged for other addresses; gives nullopt when waitForCode returns no more
    // lines.
    while (auto line = waitForCode(*instances[instance])) {
      if (line->email == email) return line;
    }
    return std::nullopt;
  }

  static std::string emailBody(const std::string& email) {
    return R"({"email":")" + email + R"("})";
  }
  static std::string verifyBody(const std::string& email, const std::string& code) {
    return R"({"email":")" + email + R"(","code":")" + code + R"("})";
  }

  TempDir dir;
  std::string database;
  std::array<std::unique_ptr<ChildProcess>, 2> instances;
  std::array<std::string, 2> urls;
  std::unique_ptr<ChildProcess> nginx;
  std::string proxy;
};

TEST_F(AccountdClusterTest, ACodeRequestedOnOneInstanceSignsInOnTheOther) {
  ASSERT_EQ(direct(0, "POST", "/auth/request", emailBody("dana@example.com")).status, 200);
  const auto code = codeFor(0, "dana@example.com");
  ASSERT_TRUE(code) << instances[0]->transcript;
  // The code was requested on the first instance and is checked on the second.
  const auto verified =
      direct(1, "POST", "/auth/verify", verifyBody("dana@example.com", code->code));
  ASSERT_EQ(verified.status, 200) << verified.body;
  const std::string token = nlohmann::json::parse(verified.body)["token"];
  // Through the proxy, which sends requests to both in turn.
  for (int i = 0; i < 4; ++i) {
    // Four requests through the proxy reach both instances in turn, and each one knows the
    // session.
    EXPECT_EQ(httpRequest("GET", proxy + "/me", "", {"Authorization: Bearer " + token}).status,
              200);
  }
  EXPECT_EQ(
      httpRequest("POST", proxy + "/auth/signout", "", {"Authorization: Bearer " + token}).status,
      200);
  for (size_t i = 0; i < 2; ++i) {
    // A sign-out that went through the proxy ends the session on both instances.
    EXPECT_EQ(direct(i, "GET", "/me", "", {"Authorization: Bearer " + token}).status, 401);
  }
}

TEST_F(AccountdClusterTest, BudgetsHoldAcrossBothInstances) {
  // Three codes an address, wherever they are asked for.
  EXPECT_EQ(direct(0, "POST", "/auth/request", emailBody("erin@example.com")).status, 200);
  EXPECT_EQ(direct(1, "POST", "/auth/request", emailBody("erin@example.com")).status, 200);
  EXPECT_EQ(httpRequest("POST", proxy + "/auth/request", emailBody("erin@example.com")).status,
            200);
  // The three accepted requests above were counted together, so both instances now refuse the
  // address.
  EXPECT_EQ(direct(0, "POST", "/auth/request", emailBody("erin@example.com")).status, 429);
  EXPECT_EQ(direct(1, "POST", "/auth/request", emailBody("erin@example.com")).status, 429);

  // Five wrong codes lock the code, spread over both instances.
  ASSERT_EQ(direct(1, "POST", "/auth/request", emailBody("gina@example.com")).status, 200);
  const auto gina = codeFor(1, "gina@example.com");
  ASSERT_TRUE(gina);
  const std::string ginaWrong = gina->code == "000000" ? "000001" : "000000";
  long last = 0;
  for (int i = 0; i < 5; ++i) {
    // i % 2 sends the guesses to instances 0, 1, 0, 1, 0, all from one client address, so both
    // instances add to one count.
    last = direct(i % 2, "POST", "/auth/verify", verifyBody("gina@example.com", ginaWrong), {},
                  "198.51.100.1")
               .status;
  }
  // The fifth guess still gets the wrong-code answer, not a budget refusal.
  EXPECT_EQ(last, 400);
  // Locked: even the right code is now answered as a wrong one.
  EXPECT_EQ(direct(0, "POST", "/auth/verify", verifyBody("gina@example.com", gina->code), {},
                   "198.51.100.1")
                .status,
            400);
}

TEST_F(AccountdClusterTest, AKilledInstanceLosesNothing) {
  ASSERT_EQ(direct(0, "POST", "/auth/request", emailBody("hana@example.com")).status, 200);
  const auto first = codeFor(0, "hana@example.com");
  ASSERT_TRUE(first);
  const auto verified =
      direct(0, "POST", "/auth/verify", verifyBody("hana@example.com", first->code));
  ASSERT_EQ(verified.status, 200);
  const std::string token = nlohmann::json::parse(verified.body)["token"];
  ASSERT_EQ(direct(0, "POST", "/auth/request", emailBody("ivan@example.com")).status, 200);
  const auto pending = codeFor(0, "ivan@example.com");
  ASSERT_TRUE(pending);

  // Only the database holds the session and the pending code after this.
  instances[0]->kill();
  // The session and the pending code were the database's, not the instance's; the proxy
  // turns to the one left.
  for (int i = 0; i < 4; ++i) {
    // The proxy moves requests that fail to connect to the surviving instance, so all four
    // succeed.
    EXPECT_EQ(httpRequest("GET", proxy + "/me", "", {"Authorization: Bearer " + token}).status,
              200);
  }
  EXPECT_EQ(
      httpRequest("POST", proxy + "/auth/verify", verifyBody("ivan@example.com", pending->code))
          .status,
      200);
}

}  // namespace
}  // namespace murmelo::accountd
