#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "ServerTestSupport.h"
#include "server/AccountService.h"
#include "server/SqliteAccountStore.h"

namespace murmelo::accountd {
namespace {

using testing::RecordingMailer;
using testing::TempDir;

constexpr const char* alice = "alice@example.com";

class AccountServiceTest : public ::testing::Test {
 protected:
  AccountServiceTest()
      : store(dir.file("accounts.sqlite")), service(store, mailer, policy(), [this] { return now; }) {}

  static AccountPolicy policy() {
    AccountPolicy policy;
    policy.codesPerAddress = 3;
    policy.codesPerClient = 5;
    policy.rateWindowSeconds = 600;
    return policy;
  }

  std::string requestCode(const std::string& email = alice, const std::string& client = "10.0.0.1") {
    EXPECT_EQ(service.requestCode(email, client).status, 200);
    return mailer.lastCode(AccountService::normalizeEmail(email).value_or(""));
  }
  static std::string error(const ServiceReply& reply) { return reply.body.value("error", ""); }
  static std::string wrongCodeFor(const std::string& code) {
    return code == "000000" ? "000001" : "000000";
  }

  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store;
  AccountService service;
  UnixTime now = 1'700'000'000.5;
};

TEST_F(AccountServiceTest, CodeSignsInOnceAndTheTokenLastsUntilSignOut) {
  const std::string code = requestCode("  Alice@Example.COM\n");
  ASSERT_EQ(code.size(), 6u);

  const ServiceReply signedIn = service.verify(alice, code);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = signedIn.body["token"];
  EXPECT_EQ(token.size(), 43u);  // 256 bits, base64url
  const auto& user = signedIn.body["user"];
  EXPECT_EQ(user["email"], alice);
  EXPECT_EQ(user["createdAt"].get<double>(), now);
  EXPECT_FALSE(user["id"].get<std::string>().empty());

  EXPECT_EQ(error(service.verify(alice, code)), "No code was requested for this address.");

  const ServiceReply me = service.me(token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"], user);

  EXPECT_EQ(service.signOut(token).status, 200);
  EXPECT_EQ(service.me(token).status, 401);
  EXPECT_EQ(service.signOut(token).status, 401);
}

TEST_F(AccountServiceTest, SecondSignInKeepsTheAccountAndHasItsOwnSession) {
  const ServiceReply first = service.verify(alice, requestCode());
  now += 100;
  const ServiceReply second = service.verify(alice, requestCode());
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body["user"], first.body["user"]);
  EXPECT_NE(second.body["token"], first.body["token"]);

  ASSERT_EQ(service.signOut(first.body["token"]).status, 200);
  EXPECT_EQ(service.me(second.body["token"]).status, 200);
}

TEST_F(AccountServiceTest, CodeExpiresAfterItsLifetime) {
  const std::string code = requestCode();
  now += policy().codeTtlSeconds;
  EXPECT_EQ(error(service.verify(alice, code)), "Code expired");
  // Expired codes are gone: trying again says there is none.
  EXPECT_EQ(error(service.verify(alice, code)), "No code was requested for this address.");

  const std::string fresh = requestCode();
  now += policy().codeTtlSeconds - 1;
  EXPECT_EQ(service.verify(alice, fresh).status, 200);
}

TEST_F(AccountServiceTest, FifthWrongCodeLocksTheCodeUntilANewOneIsRequested) {
  const std::string code = requestCode();
  for (int attempt = 1; attempt <= 4; ++attempt) {
    const ServiceReply reply = service.verify(alice, wrongCodeFor(code));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(error(reply), "That code didn't match.");
  }
  const std::string locked = "Too many wrong codes. Request a new code.";
  EXPECT_EQ(error(service.verify(alice, wrongCodeFor(code))), locked);
  EXPECT_EQ(error(service.verify(alice, code)), locked);

  EXPECT_EQ(service.verify(alice, requestCode()).status, 200);
}

TEST_F(AccountServiceTest, FourWrongCodesStillLetTheRightOneIn) {
  const std::string code = requestCode();
  for (int attempt = 0; attempt < 4; ++attempt) service.verify(alice, wrongCodeFor(code));
  EXPECT_EQ(service.verify(alice, code).status, 200);
}

TEST_F(AccountServiceTest, ConcurrentVerificationsOfOneCodeSignInOnce) {
  const std::string code = requestCode();
  std::atomic<int> signedIn = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (service.verify(alice, code).status == 200) ++signedIn;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(signedIn, 1);
}

TEST_F(AccountServiceTest, NewCodeReplacesTheOldOne) {
  const std::string old = requestCode();
  std::string fresh = requestCode();
  while (fresh == old) fresh = requestCode();  // one chance in a million
  EXPECT_EQ(error(service.verify(alice, old)), "That code didn't match.");
  EXPECT_EQ(service.verify(alice, fresh).status, 200);
}

TEST_F(AccountServiceTest, CodeRequestsAreLimitedPerAddressAndPerClient) {
  const std::string tooMany = "Too many codes requested. Try again later.";
  for (int i = 0; i < 3; ++i) requestCode(alice, "10.0.0.1");
  ServiceReply refused = service.requestCode(alice, "10.0.0.2");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error(refused), tooMany);
  // The address's limit does not hold back other addresses from the same client.
  requestCode("bob@example.com", "10.0.0.1");
  requestCode("carol@example.com", "10.0.0.1");
  EXPECT_EQ(error(service.requestCode("dave@example.com", "10.0.0.1")), tooMany);
  requestCode("dave@example.com", "10.0.0.3");

  now += policy().rateWindowSeconds;
  requestCode(alice, "10.0.0.1");
}

TEST_F(AccountServiceTest, UndeliveredCodeIsReportedToTheClient) {
  mailer.failing = true;
  const ServiceReply reply = service.requestCode(alice, "10.0.0.1");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(error(reply), "Couldn't send the code. Try again.");
}

TEST_F(AccountServiceTest, MalformedInputIsRefusedWithoutUsingAnAttempt) {
  struct Case {
    const char* email;
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"alice", "123456", "Enter a valid email address."},
      {alice, "12345", "Enter the full 6-digit code."},
      {alice, "1234567", "Enter the full 6-digit code."},
      {alice, "12 34 56", "Enter the full 6-digit code."},
      {alice, "١٢٣٤٥٦", "Enter the full 6-digit code."},
  };
  const std::string code = requestCode();
  for (const auto& c : cases) {
    const ServiceReply reply = service.verify(c.email, c.code);
    EXPECT_EQ(reply.status, 400) << c.email << " " << c.code;
    EXPECT_EQ(error(reply), c.error) << c.email << " " << c.code;
  }
  for (int attempt = 0; attempt < 4; ++attempt) service.verify(alice, wrongCodeFor(code));
  EXPECT_EQ(service.verify(alice, code).status, 200);
}

TEST(EmailNormalisation, TrimsLowerCasesAndRefusesWhatCouldBreakAMail) {
  struct Case {
    std::string raw;
    std::optional<std::string> normalised;
  };
  const Case cases[] = {
      {" \t Alice@Example.COM \r\n", "alice@example.com"},
      {"a.b+tag@sub.example.org", "a.b+tag@sub.example.org"},
      {"jörg@exämple.de", "jörg@exämple.de"},
      {"alice.example.com", std::nullopt},   // no @
      {"alice@example", std::nullopt},       // no dot
      {"@example.com", std::nullopt},
      {"alice@", std::nullopt},
      {"a@b@example.com", std::nullopt},
      {"alice@example.com\r\nBcc: eve@example.com", std::nullopt},
      {"alice@example.com>, <eve@example.com", std::nullopt},
      {"al ice@example.com", std::nullopt},
      {std::string("alice\0@example.com", 18), std::nullopt},
      {std::string(250, 'a') + "@b.cd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccountService::normalizeEmail(c.raw), c.normalised) << c.raw;
  }
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(AccountServiceTest, SessionsSurviveARestartAndNeitherTokenNorCodeIsStoredInTheClear) {
  const std::string code = requestCode();
  const std::string pendingFile = fileBytes(dir.file("accounts.sqlite")) +
                                  fileBytes(dir.file("accounts.sqlite-wal"));
  EXPECT_EQ(pendingFile.find(code), std::string::npos);

  const std::string token = service.verify(alice, code).body["token"];
  {
    SqliteAccountStore reopened(dir.file("accounts.sqlite"));
    RecordingMailer otherMailer;
    AccountService restarted(reopened, otherMailer, policy(), [this] { return now; });
    EXPECT_EQ(restarted.me(token).status, 200);
  }
  const std::string files = fileBytes(dir.file("accounts.sqlite")) +
                            fileBytes(dir.file("accounts.sqlite-wal"));
  EXPECT_EQ(files.find(token), std::string::npos);
  EXPECT_NE(files.find(alice), std::string::npos);  // the search itself works
}

TEST(SqliteAccountStore, RefusesAFileItCannotUseAndLeavesItAlone) {
  TempDir dir;
  const std::string garbage = dir.file("garbage.sqlite");
  std::ofstream(garbage) << "this is not a database, but it is someone's file\n"
                         << std::string(4096, 'x');
  const std::string newer = dir.file("newer.sqlite");
  {
    sqlite3* db = nullptr;
    sqlite3_open(newer.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const struct {
    std::string path;
    AccountStore::Error error;
  } cases[] = {
      {garbage, AccountStore::Error::openFailed},
      {newer, AccountStore::Error::schemaFailed},
      {dir.file("missing-folder/accounts.sqlite"), AccountStore::Error::openFailed},
  };
  for (const auto& c : cases) {
    const std::string before = fileBytes(c.path);
    try {
      SqliteAccountStore store(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const AccountStore::Failure& failure) {
      EXPECT_EQ(failure.error(), c.error) << c.path;
      EXPECT_NE(std::string(failure.what()).find(c.path), std::string::npos) << failure.what();
    }
    EXPECT_EQ(fileBytes(c.path), before) << c.path;
  }
}

}  // namespace
}  // namespace murmelo::accountd
