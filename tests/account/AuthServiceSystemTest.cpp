// AuthService against the real account service on loopback, with the session token in a
// real Secret Service (run under tests/support/with-keyring.sh).
#include "account/AuthService.h"
#include "core/Preferences.h"
#include "platform/secrets/MemorySecretStore.h"
#include "platform/secrets/SecretServiceStore.h"

#include "AccountServer.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

const QString service = AuthService::keychainService;

// Runs an asynchronous call and waits for its completion callback. The flag covers a callback that
// fires before the loop starts. The 20-second timer quits the loop, so a call that never finishes
// fails the assertion instead of hanging.
void run(const std::function<void(AuthService::Done)>& start) {
  QEventLoop loop;
  bool finished = false;
  start([&] {
    finished = true;
    loop.quit();
  });
  if (!finished) {
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_TRUE(finished);
}

// What `secret-tool` (any other Secret Service client) finds under our service name.
std::optional<QString> secretToolLookup() {
  QProcess tool;
  tool.start("secret-tool", {"lookup", "service", service});
  tool.waitForFinished(10'000);
  // secret-tool exits non-zero when nothing is stored, which maps to nullopt. Otherwise its
  // standard output is returned unchanged.
  if (tool.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(tool.readAllStandardOutput());
}

QString wrongCode(const QString& code) {
  // Produces a different six-digit code: 123456 gives 123457, and 999999 wraps to 000000 with the
  // zero padding kept.
  return QString::asprintf("%06d", (code.toInt() + 1) % 1'000'000);
}

class AuthServiceSystemTest : public ::testing::Test {
 protected:
  // Members are built in order, so the temporary folder exists before the preferences file and
  // server database placed in it. The server is destroyed first, which stops it.
  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  SecretServiceStore keyring;
  AccountServer server{dir.filePath("accounts.sqlite")};

  void SetUp() override {
    // Without a session bus there is no Secret Service to reach, so these tests skip.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs tests/support/with-keyring.sh";
    }
    // Removes any token left by an earlier run, so each test starts with nothing in the keyring.
    keyring.remove(service);
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    pointAt(server);
  }

  void pointAt(const AccountServer& target) {
    prefs.set(keys::authBaseURL, target.url().toString());
  }

  // Requests a code for `email` and returns it from the server's log.
  QString requestCode(AuthService& auth, AccountServer& from, const QString& email) {
    run([&](auto done) { auth.requestCode(email, done); });
    // The service is expected to trim and lower-case the address, and the server's log line is
    // searched in that same form.
    EXPECT_EQ(auth.state(), AuthState::codeSent(AuthService::normalizedEmail(email)));
    return from.codeFor(AuthService::normalizedEmail(email));
  }

  void verify(AuthService& auth, const QString& code) {
    run([&](auto done) { auth.verify(code, done); });
  }

  void signIn(AuthService& auth) {
    const QString code = requestCode(auth, server, " Alice@Example.com ");
    ASSERT_EQ(code.size(), 6) << server.log().toStdString();
    verify(auth, code);
    ASSERT_TRUE(auth.state().isSignedIn()) << auth.lastError().value_or("").toStdString();
  }
};

TEST_F(AuthServiceSystemTest, SignsInWithTheMailedCodeAndKeepsTheTokenInTheKeyring) {
  AuthService auth(prefs, keyring);
  const QString code = requestCode(auth, server, " Alice@Example.com ");
  ASSERT_EQ(code.size(), 6) << server.log().toStdString();

  verify(auth, wrongCode(code));
  EXPECT_EQ(auth.lastError(), "That code didn't match.");
  EXPECT_EQ(auth.state(), AuthState::codeSent("alice@example.com"));

  // The right code with a space inside it is still expected to sign in.
  verify(auth, code.left(3) + " " + code.mid(3));
  ASSERT_TRUE(auth.state().isSignedIn()) << auth.lastError().value_or("").toStdString();
  EXPECT_EQ(auth.state().user()->email, "alice@example.com");
  EXPECT_EQ(auth.lastError(), std::nullopt);
  const auto token = auth.readToken();
  ASSERT_TRUE(token);
  // The token must be visible to another Secret Service client and must not appear in the
  // cached-user preference.
  EXPECT_EQ(secretToolLookup(), token);
  EXPECT_FALSE(prefs.string(keys::authCachedUser).contains(*token));

  run([&](auto done) { auth.refresh(*token, done); });
  EXPECT_TRUE(auth.state().isSignedIn());

  // The code was single use.
  auth.setState(AuthState::codeSent("alice@example.com"));
  verify(auth, code);
  EXPECT_EQ(auth.lastError(), "That code didn't match.");
}

TEST_F(AuthServiceSystemTest, FiveWrongCodesLockTheCode) {
  AuthService auth(prefs, keyring);
  const QString code = requestCode(auth, server, "bob@example.com");
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // Each of five wrong attempts is refused the same way. After them, the correct code is refused
    // too and no token is stored.
    verify(auth, wrongCode(code));
    EXPECT_EQ(auth.lastError(), "That code didn't match.") << attempt;
  }
  verify(auth, code);
  EXPECT_EQ(auth.lastError(), "That code didn't match.");
  EXPECT_EQ(auth.state(), AuthState::codeSent("bob@example.com"));
  EXPECT_EQ(auth.readToken(), std::nullopt);
}

TEST_F(AuthServiceSystemTest, AnExpiredCodeIsRefused) {
  // A second server whose codes live for one second; the 1.2-second wait below outlasts that.
  AccountServer quick(dir.filePath("quick.sqlite"), {"--code-ttl", "1"});
  ASSERT_TRUE(quick.start()) << quick.log().toStdString();
  pointAt(quick);
  AuthService auth(prefs, keyring);
  const QString code = requestCode(auth, quick, "carol@example.com");
  QTest::qWait(1'200);
  verify(auth, code);
  EXPECT_EQ(auth.lastError(), "That code didn't match.");
  EXPECT_FALSE(auth.state().isSignedIn());
}

TEST_F(AuthServiceSystemTest, ASessionSurvivesARestartAndOfflineChecksUntilTheServerEndsIt) {
  {
    // The scope ends the first service before the restart is played out.
    AuthService first(prefs, keyring);
    signIn(first);
  }
  const QString token = keyring.read(service).value_or("");
  server.stop();

  // A new run restores the session without the network and stays signed in offline.
  SecretServiceStore freshKeyring;
  // A separate SecretServiceStore object reads the token back from the Secret Service.
  AuthService restarted(prefs, freshKeyring);
  restarted.restoreSession();
  ASSERT_TRUE(restarted.state().isSignedIn());
  // The server is stopped here, so this check cannot reach it, and the session is expected to stay
  // signed in.
  run([&](auto done) { restarted.checkSession(done); });
  EXPECT_TRUE(restarted.state().isSignedIn());

  // Back online, the server's answer replaces the cached user.
  const AuthUser cached = *restarted.state().user();
  restarted.setState(AuthState::signedIn(AuthUser{"stale", "alice@example.com", 0}));
  // start reuses the previous port, so the URL is unchanged. The check then replaces the stale
  // user with the server's copy.
  ASSERT_TRUE(server.start());
  pointAt(server);
  run([&](auto done) { restarted.checkSession(done); });
  EXPECT_EQ(restarted.state(), AuthState::signedIn(cached));

  // The session ends elsewhere (another copy of the token signs out); the next check here
  // hears 401 and signs out locally too.
  MemorySecretStore elsewhere;
  elsewhere.save(service, token);
  // A second service on the same preferences, holding the token only in memory, signs out and so
  // ends the session on the server.
  AuthService other(prefs, elsewhere);
  run([&](auto done) { other.signOut(done); });

  // That sign-out cleared the preferences both share; this copy's issuer is put back.
  prefs.set(keys::authTokenServer, server.url().toString());
  restarted.setState(AuthState::signedIn(AuthUser{"x", "alice@example.com", 0}));
  // After this check, the keyring entry and the cached user are both expected to be gone.
  run([&](auto done) { restarted.checkSession(done); });
  EXPECT_EQ(restarted.state(), AuthState::signedOut());
  EXPECT_EQ(secretToolLookup(), std::nullopt);
  EXPECT_EQ(prefs.dataValue(keys::authCachedUser), std::nullopt);
}

TEST_F(AuthServiceSystemTest, SignOutEndsTheSessionOnTheServerAndLocally) {
  AuthService auth(prefs, keyring);
  signIn(auth);
  const QString token = *auth.readToken();

  run([&](auto done) { auth.signOut(done); });
  EXPECT_EQ(auth.state(), AuthState::signedOut());
  EXPECT_EQ(secretToolLookup(), std::nullopt);
  EXPECT_EQ(prefs.dataValue(keys::authCachedUser), std::nullopt);

  // The old token no longer opens the session.
  MemorySecretStore stale;
  AuthService checker(prefs, stale);
  // The checker starts signed in, so a refused refresh shows as a move to signedOut.
  checker.setState(AuthState::signedIn(AuthUser{"x", "alice@example.com", 0}));
  prefs.set(keys::authTokenServer, server.url().toString());
  run([&](auto done) { checker.refresh(token, done); });
  EXPECT_EQ(checker.state(), AuthState::signedOut());
}

TEST(SecretServiceStoreTest, SavesReplacesReadsAndRemoves) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "needs tests/support/with-keyring.sh";
  }
  SecretServiceStore store;
  const QString name = "app.murmelo.test.secret";
  EXPECT_TRUE(store.save(name, "first"));
  // Saving again under the same name replaces the value, and non-ASCII text must round-trip.
  EXPECT_TRUE(store.save(name, "second ✓"));
  EXPECT_EQ(store.read(name), "second ✓");
  EXPECT_EQ(store.read("app.murmelo.test.other"), std::nullopt);
  store.remove(name);
  EXPECT_EQ(store.read(name), std::nullopt);
}

TEST(SecretServiceStoreTest, WithoutASessionBusNothingIsSavedOrRead) {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "runs where no session bus exists";
  }
  SecretServiceStore store;
  EXPECT_FALSE(store.save("app.murmelo.test.secret", "value"));
  EXPECT_EQ(store.read("app.murmelo.test.secret"), std::nullopt);
}

}  // namespace
