// murmelo-accountd on a PostgreSQL server that stops answering under it: a stopped machine,
// a link gone silent. Requests and the health check are answered within the time-out, and
// everything works again once the server runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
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
using Clock = std::chrono::steady_clock;

constexpr auto timeout = std::chrono::seconds(2);
// What a loaded test machine may add to the time-out before an answer; the point is minutes
// or hours against seconds.
constexpr auto slack = std::chrono::seconds(4);

std::string emailBody(const std::string& email) {
  return R"({"email":")" + email + R"("})";
}

class AccountdOutageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string database = testing::freshPostgresDatabase();
    if (database.empty() || testing::postgresProcesses().empty()) {
      GTEST_SKIP() << "runs under tests/support/with-postgres.sh";
    }
    std::ofstream(dir.file("code.key")) << std::string(64, 'c') << "\n";
    chmod(dir.file("code.key").c_str(), 0600);
    // Two request threads: the health check must not wait for them.
    service = std::make_unique<ChildProcess>(
        std::vector<std::string>{ACCOUNTD_BINARY, "--listen", "127.0.0.1:0", "--database", database,
                                 "--key-file", dir.file("code.key"), "--dev", "--threads", "2",
                                 "--database-timeout", std::to_string(timeout.count())});
    const auto found = waitForUrl(*service);
    ASSERT_TRUE(found) << service->transcript;
    url = *found;
  }

  // Signs `email` in and returns the session token.
  std::string signIn(const std::string& email) {
    EXPECT_EQ(httpRequest("POST", url + "/auth/request", emailBody(email)).status, 200);
    const auto code = waitForCode(*service);
    if (!code) return {};
    const auto verified =
        httpRequest("POST", url + "/auth/verify",
                    R"({"email":")" + email + R"(","code":")" + code->code + R"("})");
    EXPECT_EQ(verified.status, 200) << verified.body;
    return nlohmann::json::parse(verified.body).value("token", "");
  }

  TempDir dir;
  std::unique_ptr<ChildProcess> service;
  std::string url;
};

TEST_F(AccountdOutageTest, AStoppedDatabaseIsAnswered503WithinTheTimeOutAndThenRecovers) {
  const std::string token = signIn("dana@example.com");
  ASSERT_FALSE(token.empty()) << service->transcript;
  ASSERT_EQ(httpRequest("GET", url + "/health").status, 200);

  {
    testing::StoppedPostgres stopped;
    ASSERT_TRUE(stopped.stopped());
    // More requests than the service has threads, every one waiting on the database.
    std::vector<std::future<testing::HttpResult>> waiting;
    for (int i = 0; i < 6; ++i) {
      waiting.push_back(std::async(std::launch::async, [this, i] {
        return httpRequest("POST", url + "/auth/request",
                           emailBody("user" + std::to_string(i) + "@example.com"));
      }));
    }
    waiting.push_back(std::async(std::launch::async, [this, &token] {
      return httpRequest("GET", url + "/me", "", {"Authorization: Bearer " + token});
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto asked = Clock::now();
    const auto health = httpRequest("GET", url + "/health");
    EXPECT_EQ(health.status, 503) << health.body;
    EXPECT_LT(Clock::now() - asked, timeout + slack);

    for (auto& request : waiting) {
      const auto answer = request.get();
      EXPECT_EQ(answer.status, 503) << answer.body;
      EXPECT_NE(answer.body.find("Try again"), std::string::npos) << answer.body;
    }
  }

  // Running again: the health check recovers, the session was kept, and sign-in works.
  long health = 0;
  for (int i = 0; i < 100 && health != 200; ++i) {
    health = httpRequest("GET", url + "/health").status;
    if (health != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(health, 200) << service->transcript;
  EXPECT_EQ(httpRequest("GET", url + "/me", "", {"Authorization: Bearer " + token}).status, 200);
  EXPECT_FALSE(signIn("erin@example.com").empty()) << service->transcript;
}

}  // namespace
}  // namespace murmelo::accountd
