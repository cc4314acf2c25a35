// The PostgreSQL store, on the private server of tests/support/with-postgres.sh: several
// processes on one database, as several service instances are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "PostgresTestSupport.h"
#include "ServerTestSupport.h"
#include "server/AccountService.h"
#include "server/PostgresAccountStore.h"

namespace murmelo::accountd {
namespace {

using testing::inProcesses;
using testing::RecordingMailer;
using testing::testCodeKey;

constexpr const char* alice = "alice@example.com";

class PostgresAccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = testing::freshPostgresDatabase();
    if (database.empty()) GTEST_SKIP() << "runs under tests/support/with-postgres.sh";
  }

  static AccountPolicy lenient() {
    AccountPolicy policy;
    policy.maxWrongAttempts = 60;
    policy.wrongCodesPerNetwork = 1000;
    policy.wrongCodesPerAddress = 1000;
    policy.wrongCodesPerClient = 1000;
    policy.wrongCodesPerWideNetwork = 1000;
    policy.verifiesPerClient = 1000;
    policy.verifiesPerWideNetwork = 1000;
    return policy;
  }

  std::string database;
  UnixTime now = 1'700'000'000.5;
};

TEST_F(PostgresAccountStoreTest, InstancesStartingTogetherMigrateOnce) {
  EXPECT_TRUE(inProcesses(6, [&](int) {
    PostgresAccountStore store(database, 1);
    return true;
  }));
  EXPECT_EQ(testing::postgresValue(database, "SELECT count(*) FROM murmelo_schema"), "1");
  EXPECT_EQ(testing::postgresValue(database, "SELECT version FROM murmelo_schema"),
            std::to_string(PostgresAccountStore::schemaVersion));
}

// Several instances guessing at one code: every wrong guess counts, none is lost between a
// read and a write of another instance.
TEST_F(PostgresAccountStoreTest, ConcurrentWrongGuessesFromSeveralProcessesAllCount) {
  PostgresAccountStore store(database, 2);
  RecordingMailer mailer;
  AccountService issuing(store, mailer, testCodeKey, lenient(), [this] { return now; });
  ASSERT_EQ(issuing.requestCode(alice, "10.0.0.1").status, 200);
  const std::string code = mailer.lastCode(alice);
  const std::string wrong = code == "000000" ? "000001" : "000000";

  EXPECT_TRUE(inProcesses(4, [&](int) {
    PostgresAccountStore own(database, 1);
    RecordingMailer unused;
    AccountService guessing(own, unused, testCodeKey, lenient(), [this] { return now; });
    bool answered = true;
    for (int i = 0; i < 15; ++i) {
      const int status = guessing.verify(alice, wrong, "10.0.0.9").status;
      answered = answered && (status == 400 || status == 429);
    }
    return answered;
  }));
  // 4 × 15 wrong guesses reach the 60 that lock the code only when none was lost.
  EXPECT_EQ(testing::postgresValue(database, "SELECT count(*) FROM failures"), "60");
  EXPECT_EQ(issuing.verify(alice, code, "10.0.0.1").status, 400);
}

// Concurrent checks of the right code from several instances sign in once; the limits of
// code requests hold across instances, with nothing spent by the refused ones.
TEST_F(PostgresAccountStoreTest, OneCodeSignsInOnceAcrossInstancesAndLimitsAreShared) {
  PostgresAccountStore store(database, 2);
  RecordingMailer mailer;
  AccountPolicy policy = lenient();
  policy.codesPerAddress = 3;
  AccountService issuing(store, mailer, testCodeKey, policy, [this] { return now; });
  ASSERT_EQ(issuing.requestCode(alice, "10.0.0.1").status, 200);
  const std::string code = mailer.lastCode(alice);

  int pipeOut[2];
  ASSERT_EQ(pipe(pipeOut), 0);
  inProcesses(4, [&](int) {
    PostgresAccountStore own(database, 1);
    RecordingMailer unused;
    AccountService checking(own, unused, testCodeKey, policy, [this] { return now; });
    const char result = checking.verify(alice, code, "10.0.0.2").status == 200 ? 'y' : 'n';
    return write(pipeOut[1], &result, 1) == 1;
  });
  close(pipeOut[1]);
  std::string results(8, '\0');
  results.resize(static_cast<size_t>(std::max<ssize_t>(0, read(pipeOut[0], results.data(), 8))));
  close(pipeOut[0]);
  EXPECT_EQ(std::count(results.begin(), results.end(), 'y'), 1) << results;
  EXPECT_EQ(testing::postgresValue(database, "SELECT count(*) FROM sessions"), "1");

  PostgresAccountStore other(database, 1);
  AccountService second(other, mailer, testCodeKey, policy, [this] { return now; });
  EXPECT_EQ(second.requestCode(alice, "10.0.0.3").status, 200);
  EXPECT_EQ(issuing.requestCode(alice, "10.0.0.4").status, 200);
  EXPECT_EQ(second.requestCode(alice, "10.0.0.5").status, 429);
  EXPECT_EQ(issuing.requestCode(alice, "10.0.0.6").status, 429);
  EXPECT_EQ(testing::postgresValue(database, "SELECT count(*) FROM events WHERE key = 'mail'"),
            "3");
}

// An instance that stops while it holds a code's lock (its machine froze, its link went
// silent) holds the others up for the time-out, not for the hours TCP takes to notice: their
// checks of that code give up as unavailable, and once the server has ended the stalled
// transaction the code signs in.
TEST_F(PostgresAccountStoreTest, AnInstanceStalledHoldingALockHoldsOthersUpOnlyForTheTimeOut) {
  const PostgresSettings quick{{}, std::chrono::seconds(1)};
  PostgresAccountStore store(database, 1, quick);
  RecordingMailer mailer;
  AccountService service(store, mailer, testCodeKey, lenient(), [this] { return now; });
  ASSERT_EQ(service.requestCode(alice, "10.0.0.1").status, 200);
  const std::string code = mailer.lastCode(alice);

  const pid_t stalled = fork();
  if (stalled == 0) {
    PostgresAccountStore own(database, 1, quick);
    own.decideCode(CodeCheck{alice, "10.0.0.2", "10.0.0.0/24", now, 0},
                   [](const CodeAttempt& attempt) {
                     raise(SIGSTOP);  // the code's lock is held here
                     return CodeDecision{attempt.pending, false, std::nullopt};
                   });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(stalled, &status, WUNTRACED), stalled);
  ASSERT_TRUE(WIFSTOPPED(status));

  const auto asked = std::chrono::steady_clock::now();
  try {
    service.verify(alice, code, "10.0.0.1");
    ADD_FAILURE() << "the lock of a stalled instance was not waited for";
  } catch (const AccountStore::Failure& failure) {
    EXPECT_EQ(failure.error(), AccountStore::Error::unavailable) << failure.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));

  int signedIn = 0;
  for (int i = 0; i < 50 && signedIn != 200; ++i) {
    try {
      signedIn = service.verify(alice, code, "10.0.0.1").status;
    } catch (const AccountStore::Failure&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  EXPECT_EQ(signedIn, 200);
  kill(stalled, SIGKILL);
  waitpid(stalled, nullptr, 0);
}

TEST_F(PostgresAccountStoreTest, SessionsRenewExpireAndEnd) {
  PostgresAccountStore store(database, 1);
  RecordingMailer mailer;
  AccountService service(store, mailer, testCodeKey, lenient(), [this] { return now; });
  ASSERT_EQ(service.requestCode(alice, "10.0.0.1").status, 200);
  const auto signedIn = service.verify(alice, mailer.lastCode(alice), "10.0.0.1");
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = signedIn.body["token"];
  EXPECT_EQ(service.me(token).body["user"], signedIn.body["user"]);
  EXPECT_EQ(signedIn.body["user"]["createdAt"].get<double>(), now);  // exact, as stored
  const double day = 24 * 60 * 60;
  now += 89 * day;
  EXPECT_EQ(service.me(token).status, 200);  // renews
  now += 89 * day;
  EXPECT_EQ(service.me(token).status, 200);
  EXPECT_EQ(service.signOut(token).status, 200);
  EXPECT_EQ(service.me(token).status, 401);

  ASSERT_EQ(service.requestCode(alice, "10.0.0.1").status, 200);
  const std::string other = service.verify(alice, mailer.lastCode(alice), "10.0.0.1").body["token"];
  now += 91 * day;
  EXPECT_EQ(service.me(other).status, 401);
  EXPECT_EQ(testing::postgresValue(database, "SELECT count(*) FROM sessions"), "0");
  EXPECT_EQ(testing::postgresValue(database, "SELECT count(*) FROM users"), "1");
}

// The time every instance on the database shares, in the unit of the rest of the service.
TEST_F(PostgresAccountStoreTest, TheTimeIsTheDatabasesInSeconds) {
  PostgresAccountStore store(database, 1);
  const double server =
      std::stod(testing::postgresValue(database, "SELECT extract(epoch FROM now())::float8"));
  EXPECT_NEAR(store.now(), server, 5.0);
}

TEST(PostgresAccountStore, AnUnreachableServerIsAnOpenFailureWithoutThePassword) {
  try {
    PostgresAccountStore store("postgresql://someone:secret-word@/nowhere?host=/nonexistent", 1);
    ADD_FAILURE() << "opened";
  } catch (const AccountStore::Failure& failure) {
    EXPECT_EQ(failure.error(), AccountStore::Error::openFailed);
    EXPECT_EQ(std::string(failure.what()).find("secret-word"), std::string::npos) << failure.what();
  }
}

}  // namespace
}  // namespace murmelo::accountd
