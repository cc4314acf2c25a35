/*
 * Tests the account service end to end against a real SQLite store: code requests mailed through a
 * recording mailer, code checks that open sessions, `me` lookups and sign-out. The fixture builds
 * a temporary database, a store over it and a service whose clock is the fixture's `now` field, so
 * a test moves time by adding to `now` instead of sleeping. Helpers request a code and read it
 * back from the mailer, or read one value straight from the database file on a separate connection
 * to see what was stored. Other tests run threads or forked processes on the same file to check
 * that single-use codes and failure counts hold under concurrency, and they cover the key file and
 * the rules for opening a store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ServerTestSupport.h"
#include "server/AccountApi.h"
#include "server/AccountService.h"
#include "server/Secrets.h"
#include "server/ServerKey.h"
#include "server/SqliteAccountStore.h"

namespace murmelo::accountd {
namespace {

using testing::RecordingMailer;
using testing::TempDir;
using testing::testCodeKey;

// The normalised spelling of the address most tests use; mails are recorded under the normalised
// form, so lookups use this spelling.
constexpr const char* alice = "alice@example.com";

// Returns the whole file as raw bytes. A file that cannot be opened reads as an empty string,
// which the leave-it-alone checks compare before and after.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs one statement on its own connection and returns the first column of the first row.
std::string sqlValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Waits up to five seconds for a lock held by the service's connection or another process,
  // instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  std::string value;
  // Only the first row is read. Statements that return no row, such as CREATE or DROP TRIGGER,
  // still run and leave the value empty, so tests also use this helper to change the schema.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    // A NULL column gives a null text pointer, which is read as an empty string.
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// The test's store behind a clock of its own, as a database server whose clock differs from
// the machines its service instances run on.
class StoreWithItsOwnClock final : public testing::StoreOverlay {
 public:
  using StoreOverlay::StoreOverlay;
  // Each call answers the field and never the machine's clock, so a test sets the database's time
  // by assigning to it or adding to it.
  UnixTime now() override { return time; }

  UnixTime time = 0;
};

class AccountServiceTest : public ::testing::Test {
 protected:
  // The clock lambda reads `now` on every call, so adding to the field moves the service's time.
  // Members are built in declaration order, so dir and mailer exist before store and service use
  // them.
  AccountServiceTest()
      : store(dir.file("accounts.sqlite")),
        service(store, mailer, testCodeKey, policy(), [this] { return now; }) {}

  // Tight limits: three codes per address and five per client in a ten-minute window, so a few
  // calls reach each limit. Every other field keeps AccountPolicy's default, and tests read those
  // defaults through this function, for example codeTtlSeconds.
  static AccountPolicy policy() {
    AccountPolicy policy;
    policy.codesPerAddress = 3;
    policy.codesPerClient = 5;
    policy.rateWindowSeconds = 600;
    return policy;
  }

  // Records a non-fatal failure unless the request answers 200, then returns the last code mailed
  // to the normalised address. An address that cannot be normalised is looked up as the empty
  // string.
  std::string requestCode(const std::string& email = alice,
                          const std::string& client = "10.0.0.1") {
    EXPECT_EQ(service.requestCode(email, client).status, 200);
    return mailer.lastCode(AccountService::normalizeEmail(email).value_or(""));
  }
  ServiceReply verify(const std::string& email, const std::string& code,
                      const std::string& client = "10.0.0.1") {
    return service.verify(email, code, client);
  }
  // Gives an empty string when the body has no "error" key, as on a successful reply.
  static std::string error(const ServiceReply& reply) { return reply.body.value("error", ""); }
  // A six-digit guess that always differs from the real code, so a wrong guess is never right by
  // chance: "000000" gives "000001", and anything else gives "000000".
  static std::string wrongCodeFor(const std::string& code) {
    return code == "000000" ? "000001" : "000000";
  }

  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store;
  AccountService service;
  // A fractional second, so the createdAt check shows that the time passes through as a double
  // without rounding.
  UnixTime now = 1'700'000'000.5;
};

TEST_F(AccountServiceTest, CodeSignsInOnceAndTheTokenLastsUntilSignOut) {
  // Padding and mixed case are accepted here, and the check below then uses the normalised
  // spelling.
  const std::string code = requestCode("  Alice@Example.COM\n");
  ASSERT_EQ(code.size(), 6u);

  const ServiceReply signedIn = verify(alice, code);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  const std::string token = signedIn.body["token"];
  // 32 random bytes in base64url without padding take ceil(256 / 6) = 43 characters.
  EXPECT_EQ(token.size(), 43u);  // 256 bits, base64url
  const auto& user = signedIn.body["user"];
  EXPECT_EQ(user["email"], alice);
  // createdAt is the fixture's clock at the moment of the first sign-in.
  EXPECT_EQ(user["createdAt"].get<double>(), now);
  EXPECT_FALSE(user["id"].get<std::string>().empty());

  // A used code is answered with the same message as a wrong code, not with a separate "already
  // used" answer.
  EXPECT_EQ(error(verify(alice, code)), "That code didn't match.");

  const ServiceReply me = service.me(token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"], user);

  // After sign-out the token fails both for `me` and for a second sign-out.
  EXPECT_EQ(service.signOut(token).status, 200);
  EXPECT_EQ(service.me(token).status, 401);
  EXPECT_EQ(service.signOut(token).status, 401);
}

TEST_F(AccountServiceTest, SecondSignInKeepsTheAccountAndHasItsOwnSession) {
  const ServiceReply first = verify(alice, requestCode());
  // Both requests still fall inside the three-per-address window, so the second sign-in is not
  // rate limited.
  now += 100;
  const ServiceReply second = verify(alice, requestCode());
  ASSERT_EQ(second.status, 200);
  // The same user object (id, email, createdAt) comes back, but each sign-in opens its own session
  // with its own token.
  EXPECT_EQ(second.body["user"], first.body["user"]);
  EXPECT_NE(second.body["token"], first.body["token"]);

  ASSERT_EQ(service.signOut(first.body["token"]).status, 200);
  EXPECT_EQ(service.me(second.body["token"]).status, 200);
}

TEST_F(AccountServiceTest, CodeExpiresAfterItsLifetime) {
  const std::string code = requestCode();
  // At exactly codeTtlSeconds after issue the code is already refused; one second less still
  // works. A code is therefore valid only while its age is below the lifetime.
  now += policy().codeTtlSeconds;
  EXPECT_EQ(verify(alice, code).status, 400);

  const std::string fresh = requestCode();
  now += policy().codeTtlSeconds - 1;
  EXPECT_EQ(verify(alice, fresh).status, 200);
}

TEST_F(AccountServiceTest, FifthWrongCodeLocksTheCodeUntilANewOneIsRequested) {
  const std::string code = requestCode();
  // Five wrong guesses lock the code, and the right code is refused twice afterwards, so the lock
  // is not a one-off answer.
  for (int attempt = 1; attempt <= 5; ++attempt) verify(alice, wrongCodeFor(code));
  EXPECT_EQ(verify(alice, code).status, 400);
  EXPECT_EQ(verify(alice, code).status, 400);

  // A newly requested code replaces the locked one and signs in. Five wrong guesses stay below the
  // address's daily wrong-code budget, so that budget does not answer here.
  EXPECT_EQ(verify(alice, requestCode()).status, 200);
}

TEST_F(AccountServiceTest, FourWrongCodesStillLetTheRightOneIn) {
  const std::string code = requestCode();
  // Four wrong guesses stay one below the lock at five.
  for (int attempt = 0; attempt < 4; ++attempt) verify(alice, wrongCodeFor(code));
  EXPECT_EQ(verify(alice, code).status, 200);
}

// Eight threads race on the same code through the one service; exactly one may get 200, so
// checking and using a code happen as one step.
TEST_F(AccountServiceTest, ConcurrentVerificationsOfOneCodeSignInOnce) {
  const std::string code = requestCode();
  std::atomic<int> signedIn = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (verify(alice, code).status == 200) ++signedIn;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(signedIn, 1);
}

TEST_F(AccountServiceTest, NewCodeReplacesTheOldOne) {
  const std::string old = requestCode();
  // A new request replaces the first code. The loop below keeps asking until the two codes differ,
  // so the old code cannot match by coincidence.
  std::string fresh = requestCode();
  while (fresh == old) fresh = requestCode();  // one chance in a million
  // The replaced code now gets the wrong-code answer.
  EXPECT_EQ(error(verify(alice, old)), "That code didn't match.");
  EXPECT_EQ(verify(alice, fresh).status, 200);
}

TEST_F(AccountServiceTest, CodeRequestsAreLimitedPerAddressAndPerClient) {
  const std::string tooMany = "Too many codes requested. Try again later.";
  for (int i = 0; i < 3; ++i) requestCode(alice, "10.0.0.1");
  // The per-address limit answers even though this client has made no requests: alice already has
  // three codes in the window.
  ServiceReply refused = service.requestCode(alice, "10.0.0.2");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error(refused), tooMany);
  // The address's limit does not hold back other addresses from the same client.
  requestCode("bob@example.com", "10.0.0.1");
  requestCode("carol@example.com", "10.0.0.1");
  // The first client has now had five accepted requests (three for one address and one each for
  // two others), so a sixth is refused even for an address it never used.
  EXPECT_EQ(error(service.requestCode("dave@example.com", "10.0.0.1")), tooMany);
  // The same address from another client is accepted, because the refusal came from the first
  // client's limit and not from the address's.
  requestCode("dave@example.com", "10.0.0.3");

  // After one full window every earlier request has aged out, so a request exactly one window
  // later already counts as fresh.
  now += policy().rateWindowSeconds;
  requestCode(alice, "10.0.0.1");
}

TEST_F(AccountServiceTest, UndeliveredCodeIsReportedToTheClient) {
  mailer.failing = true;
  // With a failing mailer the request answers 502 and the user is told to try again, instead of
  // getting a success for a code that never left.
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
  // Each case is refused before any code is looked at: a malformed address gets its own message,
  // and a code that is not exactly six digits gets another.
  const Case cases[] = {
      {"alice", "123456", "Enter a valid email address."},
      {alice, "12345", "Enter the full 6-digit code."},
      {alice, "1234567", "Enter the full 6-digit code."},
      {alice, "12 34 56", "Enter the full 6-digit code."},
      {alice, "١٢٣٤٥٦", "Enter the full 6-digit code."},
  };
  const std::string code = requestCode();
  for (const auto& c : cases) {
    const ServiceReply reply = verify(c.email, c.code);
    EXPECT_EQ(reply.status, 400) << c.email << " " << c.code;
    EXPECT_EQ(error(reply), c.error) << c.email << " " << c.code;
  }
  // If the five malformed checks above had counted as attempts, these four wrong guesses would
  // reach the lock at five and the right code would fail. Its success shows they did not count.
  for (int attempt = 0; attempt < 4; ++attempt) verify(alice, wrongCodeFor(code));
  EXPECT_EQ(verify(alice, code).status, 200);
}

TEST(EmailNormalisation, TrimsLowerCasesAndRefusesWhatCouldBreakAMail) {
  struct Case {
    std::string raw;
    std::optional<std::string> normalised;
  };
  // Surrounding whitespace is trimmed and letters are lower-cased; plus tags, subdomains and
  // non-ASCII letters are kept. Refused: a missing or doubled @, no dot after the @, an empty
  // local part or domain, CR/LF, angle brackets and commas that could add recipients, spaces, an
  // embedded NUL, an over-long address and the empty string.
  const Case cases[] = {
      {" \t Alice@Example.COM \r\n", "alice@example.com"},
      {"a.b+tag@sub.example.org", "a.b+tag@sub.example.org"},
      {"jörg@exämple.de", "jörg@exämple.de"},
      {"alice.example.com", std::nullopt},  // no @
      {"alice@example", std::nullopt},      // no dot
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

TEST_F(AccountServiceTest, WrongCodesAcrossCodesSpendADailyBudgetPerAddress) {
  const std::string overBudget = "Too many wrong codes for this address. Try again later.";
  // Moves past the request window, requests a code and spends five wrong guesses on it, which also
  // locks that code. Each call adds five to the address's wrong-code count and to the client
  // network's count.
  const auto spendCode = [&](const std::string& typed, const std::string& client) {
    now += policy().rateWindowSeconds;  // past the code-request limit
    const std::string code = requestCode(typed, client);
    for (int attempt = 0; attempt < 5; ++attempt) verify(typed, wrongCodeFor(code), client);
  };
  // Ten wrong codes from one network, over two codes: a new code does not start afresh.
  spendCode(alice, "10.0.0.1");
  spendCode(alice, "10.0.0.1");
  now += policy().rateWindowSeconds;
  std::string code = requestCode(alice, "10.0.0.1");
  // After ten wrong guesses from this network, even the right code for a fresh code is refused
  // with 429. The budget answers before the code is checked.
  ServiceReply refused = verify(alice, code, "10.0.0.1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error(refused), overBudget);

  // Another network still has its own share, and the address's spelling does not matter.
  spendCode("  Alice@Example.COM ", "10.0.1.1");
  // Both spellings normalise to the same address, so these ten wrong guesses join the first ten on
  // the address's count while this network keeps its own share.
  spendCode("alice@example.com", "10.0.1.1");
  // A third network with no wrong guesses of its own is still refused, so this answer comes from
  // the address's total across networks.
  EXPECT_EQ(error(verify(alice, code, "10.0.2.1")), overBudget);  // 20 for the address

  // The budget is a day's; the right code works again once the wrong ones are older.
  now += 24 * 60 * 60;
  // A day after the last wrong guess, every wrong guess is older than the budget's day, so the
  // right code signs in again.
  code = requestCode(alice, "10.0.2.1");
  EXPECT_EQ(verify(alice, code, "10.0.2.1").status, 200);
  // Other addresses were never held back.
  EXPECT_EQ(
      verify("bob@example.com", requestCode("bob@example.com", "10.0.0.1"), "10.0.0.1").status,
      200);
}

// Five requests from five different addresses inside one /64 use up that one client's five codes.
// A sixth address in the same /64 is refused, and an address in the neighbouring /64 starts fresh.
TEST_F(AccountServiceTest, AnIpv6ClientIsItsWholeSlash64) {
  for (int i = 1; i <= 5; ++i) {
    requestCode("user" + std::to_string(i) + "@example.com", "2001:db8:1:2::" + std::to_string(i));
  }
  const ServiceReply refused = service.requestCode("user6@example.com", "2001:db8:1:2:ffff::6");
  EXPECT_EQ(refused.status, 429);
  requestCode("user7@example.com", "2001:db8:1:3::1");  // the next /64 is another client
}

TEST_F(AccountServiceTest, TheWholeServiceSendsAtMostItsMailsPerHour) {
  AccountPolicy capped = policy();
  capped.mailsPerHour = 2;
  // This second service shares the fixture's store, mailer and clock but caps mail service-wide at
  // two an hour, across every address and client.
  AccountService limited(store, mailer, testCodeKey, capped, [this] { return now; });
  EXPECT_EQ(limited.requestCode("a@example.com", "10.0.0.1").status, 200);
  EXPECT_EQ(limited.requestCode("b@example.com", "10.0.0.2").status, 200);
  const ServiceReply refused = limited.requestCode("c@example.com", "10.0.0.3");
  EXPECT_EQ(refused.status, 503);
  // The mailer recorded only two sends, so the refused request sent nothing.
  EXPECT_EQ(mailer.sent(), 2);
  now += 60 * 60;
  // After an hour the two earlier mails have aged out of the cap.
  EXPECT_EQ(limited.requestCode("c@example.com", "10.0.0.3").status, 200);
}

TEST_F(AccountServiceTest, SessionsEndAfterNinetyDaysWithoutUse) {
  const std::string token = verify(alice, requestCode()).body["token"];
  const double day = 24 * 60 * 60;
  now += 89 * day;
  // Eighty-nine days is inside the ninety-day idle limit. Using the session renews it, so another
  // eighty-nine days also pass.
  EXPECT_EQ(service.me(token).status, 200);  // renews
  now += 89 * day;
  EXPECT_EQ(service.me(token).status, 200);
  // More than ninety days without use: the session is gone for `me` and for sign-out.
  now += 90 * day + 1;
  EXPECT_EQ(service.me(token).status, 401);
  EXPECT_EQ(service.signOut(token).status, 401);

  const std::string other = verify(alice, requestCode()).body["token"];
  // A session that is never used after sign-in also ends once ninety days pass, and signing it out
  // then answers 401.
  now += 91 * day;
  EXPECT_EQ(service.signOut(other).status, 401);
}

// Instances on one database count budgets and code lifetimes on the database's clock, so a
// machine whose clock is off neither lets extra requests through nor refuses good codes.
TEST_F(AccountServiceTest, WithoutAClockOfItsOwnTheServiceKeepsTheDatabasesTime) {
  // The overlay passes requests through to the fixture's store but answers its own fixed time.
  StoreWithItsOwnClock database(store);
  database.time = 1'000'000'000;  // years away from this machine's clock
  // Neither service is given a clock, so each counts time by its store's now(): the overlay's
  // value for one and the plain store's for the other.
  AccountService onThisMachine(store, mailer, testCodeKey, policy());
  AccountService instance(database, mailer, testCodeKey, policy());
  // Three requests use up the address's limit at the overlay's time. Advancing only the overlay by
  // one window lets a fourth through, so the window is measured on the database's clock.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(instance.requestCode(alice, "10.0.0.1").status, 200);
  EXPECT_EQ(instance.requestCode(alice, "10.0.0.1").status, 429);
  database.time += policy().rateWindowSeconds;
  EXPECT_EQ(instance.requestCode(alice, "10.0.0.1").status, 200);

  const std::string code = mailer.lastCode(alice);
  database.time += policy().codeTtlSeconds;
  // The code expires when the overlay's time reaches its lifetime, although this machine's clock
  // has not moved.
  EXPECT_EQ(instance.verify(alice, code, "10.0.0.1").status, 400);
  // The plain store's time is this machine's: the events above are long past for it.
  EXPECT_EQ(onThisMachine.requestCode(alice, "10.0.0.1").status, 200);
}

// Several service processes on one database file: every wrong guess counts, none is lost
// between a read and a write of another process.
TEST_F(AccountServiceTest, ConcurrentWrongGuessesFromSeveralProcessesAllCount) {
  // Every budget and the lock threshold are raised so that all sixty wrong guesses are counted and
  // the sixtieth locks the code. A 429 is still accepted in case a rate limit answers.
  AccountPolicy lenient = policy();
  lenient.maxWrongAttempts = 60;
  lenient.wrongCodesPerNetwork = 1000;
  lenient.wrongCodesPerAddress = 1000;
  lenient.wrongCodesPerClient = 1000;
  lenient.wrongCodesPerWideNetwork = 1000;
  lenient.verifiesPerClient = 1000;
  lenient.verifiesPerWideNetwork = 1000;
  AccountService issuing(store, mailer, testCodeKey, lenient, [this] { return now; });
  ASSERT_EQ(issuing.requestCode(alice, "10.0.0.1").status, 200);
  const std::string code = mailer.lastCode(alice);

  constexpr int processes = 4;
  constexpr int guessesEach = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    // Each child opens its own store on the same file, so the counting has to hold across separate
    // connections in separate processes, not just inside one connection. A child reports 1 for an
    // unexpected answer and 2 for an exception.
    const pid_t pid = fork();
    if (pid == 0) {
      int status = 0;
      try {
        SqliteAccountStore own(dir.file("accounts.sqlite"));
        RecordingMailer unused;
        AccountService guessing(own, unused, testCodeKey, lenient, [this] { return now; });
        for (int i = 0; i < guessesEach; ++i) {
          const int answer = guessing.verify(alice, wrongCodeFor(code), "10.0.0.9").status;
          if (answer != 400 && answer != 429) status = 1;
        }
      } catch (...) {
        status = 2;
      }
      // _exit ends the child without atexit handlers, without flushing inherited stdio buffers and
      // without returning into the test framework, which belongs to the parent.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed by a signal, or that exited with a nonzero status, fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // 4 × 15 wrong guesses reach the 60 that lock the code only when none was lost.
  EXPECT_EQ(sqlValue(dir.file("accounts.sqlite"), "SELECT count(*) FROM failures"), "60");
  // With sixty failures counted against a threshold of sixty, the right code is refused as well.
  EXPECT_EQ(issuing.verify(alice, code, "10.0.0.1").status, 400);
}

// One client guessing at many addresses stays within every address's budget; its own budget
// across addresses, and its block's, stop it.
TEST_F(AccountServiceTest, GuessesAcrossAddressesSpendTheClientsOwnBudget) {
  const std::string overBudget = "Too many wrong codes from your network. Try again later.";
  // Numbers each new address, so no address ever gets more than five wrong guesses and the
  // per-address budget never answers.
  int next = 0;
  // Five wrong codes at each of `addresses` new addresses, an hour apart so that no rate
  // limit is what stops them.
  const auto guessAtAddresses = [&](int addresses, const std::string& client) {
    for (int a = 0; a < addresses; ++a) {
      now += 60 * 60;
      const std::string email = "user" + std::to_string(next++) + "@example.com";
      const std::string code = requestCode(email, client);
      // Dividing by 100 accepts both a 400 and a 429, since the guesses only need to be counted.
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(verify(email, wrongCodeFor(code), client).status / 100, 4);
    }
  };
  // Signs in a fresh address with its own right code and returns the reply, so a refusal can only
  // come from the client's budget or its block's.
  const auto rightCodeFrom = [&](const std::string& client) {
    now += 60 * 60;
    const std::string email = "user" + std::to_string(next++) + "@example.com";
    return verify(email, requestCode(email, client), client);
  };
  guessAtAddresses(4, "10.0.0.1");  // 20 wrong codes, none more than 5 for one address
  // Twenty wrong guesses from one client use up its own budget, even though each address saw only
  // five.
  ServiceReply refused = rightCodeFrom("10.0.0.1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error(refused), overBudget);

  // A neighbour in the same /24 has its own 20, until the block's 40 are spent.
  guessAtAddresses(4, "10.0.0.2");
  // A third client in the same /24 has no wrong guesses of its own. It is refused because the two
  // neighbours spent the block's forty (20 + 20).
  refused = rightCodeFrom("10.0.0.3");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error(refused), overBudget);
  // Another block, and the same client the next day, are let in.
  EXPECT_EQ(rightCodeFrom("10.0.1.1").status, 200);
  now += 24 * 60 * 60;
  // A day later the first client's twenty wrong guesses have aged out.
  EXPECT_EQ(rightCodeFrom("10.0.0.1").status, 200);
}

TEST_F(AccountServiceTest, CodeChecksAreRateLimitedPerClient) {
  AccountPolicy threePerWindow = policy();
  // Three code checks per client in a 60-second window.
  threePerWindow.verifiesPerClient = 3;
  threePerWindow.rateWindowSeconds = 60;
  AccountService limited(store, mailer, testCodeKey, threePerWindow, [this] { return now; });
  const std::string code = requestCode();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(limited.verify("x@example.com", "123456", "10.0.0.1").status, 400);
  // The fourth check is refused with 429 before the code is looked at, even though the code is
  // right.
  const ServiceReply refused = limited.verify(alice, code, "10.0.0.1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error(refused), "Too many attempts. Try again later.");
  // A refused check costs nothing: the code is still there, for another client at once and
  // for this one after the window.
  now += threePerWindow.rateWindowSeconds;
  // After the window the same code signs in, showing the refused check neither used nor locked it.
  EXPECT_EQ(limited.verify(alice, code, "10.0.0.1").status, 200);
}

// Whether a sign-in is waiting for an address must not show, in the answer or in the budget
// it leaves: no code, an expired, a used and a locked one are answered and counted exactly
// as a wrong one, whatever is typed.
TEST_F(AccountServiceTest, EveryCodeThatDoesNotSignInIsAnsweredAsAWrongOne) {
  // Requests a code from a separate client and locks it with five wrong guesses, then returns
  // either the right code or a wrong one. The separate client keeps these failures out of the
  // count this test reads.
  const auto lockedWith = [&](bool typeTheRightCode) {
    const std::string code = requestCode(alice, "10.0.3.1");
    for (int attempt = 0; attempt < 5; ++attempt) verify(alice, wrongCodeFor(code), "10.0.3.1");
    return typeTheRightCode ? code : wrongCodeFor(code);
  };
  struct Case {
    const char* name;
    std::function<std::string()> typed;  // arranges the address's state, gives what is typed
  };
  const Case cases[] = {
      {"wrong code", [&] { return wrongCodeFor(requestCode()); }},
      {"no code", [] { return std::string("123456"); }},
      {"expired code",
       [&] {
         const std::string code = requestCode();
         now += policy().codeTtlSeconds;
         return code;
       }},
      {"used code",
       [&] {
         const std::string code = requestCode();
         EXPECT_EQ(verify(alice, code).status, 200);
         return code;
       }},
      {"locked code, the right one", [&] { return lockedWith(true); }},
      {"locked code, a wrong one", [&] { return lockedWith(false); }},
  };
  const std::string database = dir.file("accounts.sqlite");
  // Counts only failures recorded for the checking client, not the ones the arranging steps made
  // from other clients.
  const std::string failures = "SELECT count(*) FROM failures WHERE network = '10.0.9.1'";
  for (const auto& c : cases) {
    now += 24 * 60 * 60;  // a fresh day: no budget is what answers
    const std::string typed = c.typed();
    // The count is read before the check, so each case must add exactly one failure, just as a
    // wrong code does.
    const std::string before = sqlValue(database, failures);
    const ServiceReply reply = verify(alice, typed, "10.0.9.1");
    EXPECT_EQ(reply.status, 400) << c.name;
    // The whole body is compared, so no extra field can tell the cases apart.
    EXPECT_EQ(reply.body, nlohmann::json({{"error", "That code didn't match."}})) << c.name;
    EXPECT_EQ(std::stoi(sqlValue(database, failures)), std::stoi(before) + 1) << c.name;
  }
}

TEST_F(AccountServiceTest, WrongCodesAcrossTheServiceAreLoggedWhenTheySpike) {
  AccountPolicy alerting = policy();
  // The service logs an alert once wrong codes across the whole service reach three in an hour.
  alerting.wrongCodesAlertPerHour = 3;
  AccountService watched(store, mailer, testCodeKey, alerting, [this] { return now; });
  ::testing::internal::CaptureStderr();
  // Five wrong codes for five addresses from five different /24s, so only the service-wide count
  // connects them.
  for (int i = 0; i < 5; ++i) {
    watched.verify("user" + std::to_string(i) + "@example.com", "123456",
                   "10.0." + std::to_string(i) + ".1");
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The alert is written when the third wrong code arrives and carries the count at that moment.
  const size_t first = log.find("sign-in codes under attack — 3 wrong codes in the last hour");
  EXPECT_NE(first, std::string::npos) << log;
  // Searching from just past the first alert finds no second one, although two more wrong codes
  // followed in the same hour.
  EXPECT_EQ(log.find("under attack", first + 30), std::string::npos) << log;  // once an hour
}

// The service-wide cap answers first, and a refused request is not counted anywhere: when
// the cap is reached, nobody's own budget is spent on requests that sent nothing.
TEST_F(AccountServiceTest, ARefusedCodeRequestSpendsNoBudget) {
  AccountPolicy capped = policy();
  capped.mailsPerHour = 1;
  // A three-hour window keeps every request from this test inside the address and client limits
  // when the final request is made.
  capped.rateWindowSeconds = 3 * 60 * 60;
  AccountService limited(store, mailer, testCodeKey, capped, [this] { return now; });
  ASSERT_EQ(limited.requestCode("a@example.com", "10.0.0.1").status, 200);
  // If these six refused requests counted, alice's three-per-address limit and the client's five
  // would both be spent. The request an hour later would then get 429 instead of 200.
  for (int i = 0; i < 6; ++i) {
    const ServiceReply refused = limited.requestCode(alice, "10.0.0.2");
    EXPECT_EQ(refused.status, 503) << i;
  }
  now += 60 * 60;
  EXPECT_EQ(limited.requestCode(alice, "10.0.0.2").status, 200);
  // One mail before the refusals and one after them.
  EXPECT_EQ(mailer.sent(), 2);
}

// Holding a whole IPv6 /48 (65 536 /64s) or an IPv4 /24 does not make a client that many.
TEST_F(AccountServiceTest, TheBlocksAroundClientsAreLimitedToo) {
  AccountPolicy blocks = policy();
  // Four code requests per surrounding block, whichever clients inside it make them.
  blocks.codesPerWideNetwork = 4;
  AccountService limited(store, mailer, testCodeKey, blocks, [this] { return now; });
  // client(i) gives the i-th /64 inside one IPv6 /48, or the i-th address inside one IPv4 /24.
  // otherBlock lies outside that block.
  const struct {
    std::string (*client)(int);
    const char* otherBlock;
  } families[] = {
      {[](int i) { return "2001:db8:1:" + std::to_string(i) + "::1"; }, "2001:db8:2::1"},
      {[](int i) { return "192.0.2." + std::to_string(i); }, "192.0.3.1"},
  };
  int user = 0;
  for (const auto& family : families) {
    // Each request uses a new address, so per-address limits never answer.
    const auto email = [&] { return "user" + std::to_string(user++) + "@example.com"; };
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(limited.requestCode(email(), family.client(i)).status, 200) << family.client(i);
    }
    // A fifth client that has made no request of its own is refused, because its block's four are
    // spent.
    EXPECT_EQ(limited.requestCode(email(), family.client(5)).status, 429) << family.client(5);
    // A client outside the block is still let in.
    EXPECT_EQ(limited.requestCode(email(), family.otherBlock).status, 200) << family.otherBlock;
  }
}

// Several services started at once on a database that does not exist yet: each must find
// the schema and the key whole, whoever creates them.
TEST(SqliteAccountStore, ServicesStartingTogetherOnANewDatabaseAllStart) {
  constexpr int processes = 4;
  // Ten rounds, each on a fresh directory, give the start-up race more chances to show.
  for (int round = 0; round < 10; ++round) {
    TempDir dir;
    EXPECT_TRUE(testing::inProcesses(processes,
                                     [&](int p) {
                                       SqliteAccountStore store(dir.file("accounts.sqlite"));
                                       std::ofstream(dir.file("key-" + std::to_string(p)))
                                           << ServerKey::loadOrCreate(
                                                  dir.file("accounts.sqlite.key"));
                                       return true;
                                     }))
        << "round " << round;
    const std::string key = fileBytes(dir.file("accounts.sqlite.key"));
    for (int p = 0; p < processes; ++p)
      EXPECT_EQ(fileBytes(dir.file("key-" + std::to_string(p))) + "\n", key);
    // user_version equal to the store's schema version shows the schema was set up completely.
    EXPECT_EQ(sqlValue(dir.file("accounts.sqlite"), "PRAGMA user_version"),
              std::to_string(SqliteAccountStore::schemaVersion));
  }
}

TEST_F(AccountServiceTest, StoredCodesAreKeyedHashesUselessWithoutTheKey) {
  const std::string code = requestCode();
  const std::string stored = sqlValue(dir.file("accounts.sqlite"), "SELECT code_hash FROM codes");
  // The stored value is the hex HMAC-SHA256 of the address, a newline and the code, keyed with the
  // code key; a plain SHA-256 of the same text does not match it.
  EXPECT_EQ(stored, Secrets::hmacSha256Hex(testCodeKey, std::string(alice) + "\n" + code));
  EXPECT_NE(stored, Secrets::sha256Hex(std::string(alice) + "\n" + code));

  // A service with a different key cannot match any stored code.
  AccountService otherKey(store, mailer, std::string(64, '8'), policy(), [this] { return now; });
  EXPECT_EQ(error(otherKey.verify(alice, code, "10.0.0.1")), "That code didn't match.");
}

// Signing in writes the code's use, the user and the session together: when the session
// cannot be written, the code is still there to try again.
TEST_F(AccountServiceTest, ADatabaseFailureWhileSigningInKeepsTheCodeAndAnswers500) {
  const std::string code = requestCode();
  const std::string database = dir.file("accounts.sqlite");
  // A trigger that fails every session insert, standing in for a full disk at the last write of a
  // sign-in.
  sqlValue(database,
           "CREATE TRIGGER full_disk BEFORE INSERT ON sessions"
           " BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  // Going through AccountApi shows how a store failure reaches the client: as a 500.
  AccountApi api(service);
  const ServiceReply failed =
      api.handle(ApiRequest{"POST",
                            "/auth/verify",
                            "",
                            R"({"email":"alice@example.com","code":")" + code + "\"}",
                            "10.0.0.1",
                            "application/json",
                            {}});
  EXPECT_EQ(failed.status, 500);
  // No user row remains, so the user insert was undone together with the failed session insert.
  EXPECT_EQ(sqlValue(database, "SELECT count(*) FROM users"), "0");

  sqlValue(database, "DROP TRIGGER full_disk");
  // Once the trigger is gone the same code signs in, so its use was undone as well.
  EXPECT_EQ(verify(alice, code).status, 200);
}

TEST(ServerKey, IsCreatedPrivateOnceAndNeverOverwritten) {
  TempDir dir;
  const std::string path = dir.file("accounts.key");
  const std::string key = ServerKey::loadOrCreate(path);
  // The key is 64 characters, and its file is readable and writable by the owner only.
  EXPECT_EQ(key.size(), 64u);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A second call loads the existing key instead of replacing it.
  EXPECT_EQ(ServerKey::loadOrCreate(path), key);

  const std::string damaged = dir.file("damaged.key");
  std::ofstream(damaged) << "not a key\n";
  // A malformed key file is refused, and its content is left untouched.
  EXPECT_THROW(ServerKey::loadOrCreate(damaged), std::runtime_error);
  EXPECT_EQ(fileBytes(damaged), "not a key\n");
  EXPECT_THROW(ServerKey::loadOrCreate(dir.file("missing-folder/accounts.key")),
               std::runtime_error);

  // A key others may read gives away every stored code: refused, and left as it is.
  chmod(path.c_str(), 0644);
  // Both loadOrCreate and load refuse a key file that others may read.
  EXPECT_THROW(ServerKey::loadOrCreate(path), std::runtime_error);
  EXPECT_THROW(ServerKey::load(path), std::runtime_error);
  // The refused file keeps its key and trailing newline.
  EXPECT_EQ(fileBytes(path), key + "\n");
  chmod(path.c_str(), 0400);
  // A read-only owner file is accepted.
  EXPECT_EQ(ServerKey::load(path), key);
  // load never creates a key, so an absent file throws.
  EXPECT_THROW(ServerKey::load(dir.file("absent.key")), std::runtime_error);
}

TEST_F(AccountServiceTest, SessionsSurviveARestartAndNeitherTokenNorCodeIsStoredInTheClear) {
  const std::string code = requestCode();
  // Both the main file and the write-ahead log are read, since recent writes may still sit only in
  // the log.
  const std::string pendingFile =
      fileBytes(dir.file("accounts.sqlite")) + fileBytes(dir.file("accounts.sqlite-wal"));
  EXPECT_EQ(pendingFile.find(code), std::string::npos);

  const std::string token = verify(alice, code).body["token"];
  {
    // A new store and service on the same file still find the session, so sessions live in the
    // database and not in the service.
    SqliteAccountStore reopened(dir.file("accounts.sqlite"));
    RecordingMailer otherMailer;
    AccountService restarted(reopened, otherMailer, testCodeKey, policy(), [this] { return now; });
    EXPECT_EQ(restarted.me(token).status, 200);
  }
  const std::string files =
      fileBytes(dir.file("accounts.sqlite")) + fileBytes(dir.file("accounts.sqlite-wal"));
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
    // A real SQLite file whose user_version is 99, which the store refuses with schemaFailed.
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
    // The bytes are taken before the attempt, so any write by a refused open would show. A missing
    // folder reads as empty both times, so nothing was created there.
    const std::string before = fileBytes(c.path);
    try {
      SqliteAccountStore store(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const AccountStore::Failure& failure) {
      EXPECT_EQ(failure.error(), c.error) << c.path;
      // The failure message names the path it could not use.
      EXPECT_NE(std::string(failure.what()).find(c.path), std::string::npos) << failure.what();
    }
    EXPECT_EQ(fileBytes(c.path), before) << c.path;
  }
}

}  // namespace
}  // namespace murmelo::accountd
