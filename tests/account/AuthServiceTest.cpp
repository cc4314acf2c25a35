/*
 * Tests AuthService against a FakeHttpServer on loopback, with preferences in a temporary
 * directory and tokens in a MemorySecretStore. Each test queues canned replies and drives one
 * asynchronous operation through run(), which spins an event loop until the operation's completion
 * callback fires. It then checks the requests the server recorded, the service's state, lastError
 * and isWorking, the stored token and the cached user. The tests cover requesting and verifying a
 * code, refresh, sign-out and session restore. They also cover the network rules: the token stays
 * with its issuing server, only HTTPS or loopback is used, redirects are not followed, and a bad
 * base URL falls back to the built-in one.
 */
#include "account/AuthService.h"
#include "core/Preferences.h"
#include "platform/secrets/MemorySecretStore.h"

#include "FakeHttpServer.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

const QString service = AuthService::keychainService;
const QString cachedUserKey = AuthService::cachedUserKey;
const AuthUser alice{"u-1", "alice@example.com", 1'700'000'000.5};

class AuthServiceTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the directory exists before prefs opens a file in it,
  // and prefs, secrets and server exist before auth takes prefs and secrets. They are destroyed
  // after auth.
  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  MemorySecretStore secrets;
  FakeHttpServer server;
  AuthService auth{prefs, secrets};

  void SetUp() override {
    // Every request in these tests goes to the fake server under /api/v1 unless a test rewrites
    // this preference.
    prefs.set(keys::authBaseURL, server.url("/api/v1").toString());
    // These three values reappear as appVersion, macOS and locale in the verify body checked
    // below.
    auth.setClientInfo({"1.2.3", "12.0.0", "en_US"});
  }

  // Starts an operation and runs the event loop until it reports that it is done.
  void run(const std::function<void(AuthService::Done)>& start) {
    QEventLoop loop;
    bool finished = false;
    // If the operation reports done before start returns, finished is already true and the loop is
    // never entered, since a quit before exec would be lost.
    start([&] {
      finished = true;
      loop.quit();
    });
    if (!finished) {
      // Bounds a hung operation at 10 s so the assertion below fails instead of the test blocking.
      QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
      loop.exec();
    }
    ASSERT_TRUE(finished);
  }
  void requestCode(const QString& email) {
    run([&](auto done) { auth.requestCode(email, done); });
  }
  void verify(const QString& code) {
    run([&](auto done) { auth.verify(code, done); });
  }
  void refresh(const QString& token) {
    run([&](auto done) { auth.refresh(token, done); });
  }
  void signOut() {
    run([&](auto done) { auth.signOut(done); });
  }
  void goOffline() {
    // Port 1 on loopback has no listener, so the connection is refused. Loopback passes the
    // service's HTTPS-or-loopback rule, so the failure is a connection error rather than a
    // refusal.
    const QString nowhere("http://127.0.0.1:1/");
    prefs.set(keys::authBaseURL, nowhere);
    // The issuer is rewritten only when one is stored, so a test that removed it still has no
    // issuer afterwards.
    if (prefs.stringValue(keys::authTokenServer)) prefs.set(keys::authTokenServer, nowhere);
  }
  // As a sign-in leaves it: the token, the server that issued it and the user.
  void signInAsAlice() {
    secrets.save(service, "tok-1");
    // Records the current base URL, the fake server's /api/v1, as the token's issuer.
    prefs.set(keys::authTokenServer, auth.baseURL().toString());
    prefs.set(cachedUserKey, alice.toJsonBytes());
    auth.setState(AuthState::signedIn(alice));
  }
  std::optional<AuthUser> cachedUser() const {
    const auto bytes = prefs.dataValue(cachedUserKey);
    return bytes ? AuthUser::fromJsonBytes(*bytes) : std::nullopt;
  }
};

QByteArray userJson(const AuthUser& user) {
  return user.toJsonBytes();
}

TEST_F(AuthServiceTest, RequestCodeSendsTheTrimmedLowerCaseAddress) {
  QSignalSpy working(&auth, &AuthService::isWorkingChanged);
  // Leading spaces, trailing space and newline are dropped and the address is lowercased before it
  // is sent.
  requestCode("  Alice@Example.COM \n");

  ASSERT_EQ(server.requests().size(), 1);
  const auto& request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/v1/auth/request");
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  EXPECT_EQ(request.body, R"({"email":"alice@example.com"})");
  EXPECT_EQ(auth.state(), AuthState::codeSent("alice@example.com"));
  EXPECT_EQ(auth.lastError(), std::nullopt);
  // isWorkingChanged fires exactly twice: true when the request starts and false when it ends.
  ASSERT_EQ(working.count(), 2);
  EXPECT_TRUE(working[0][0].toBool());
  EXPECT_FALSE(working[1][0].toBool());
}

TEST_F(AuthServiceTest, AnInvalidAddressIsRejectedWithoutARequest) {
  // Missing @, missing dot in the domain, blank and empty inputs are all refused locally. No
  // request is made and isWorking never changes.
  for (const QString email : {"alice.example.com", "alice@example", " ", ""}) {
    QSignalSpy working(&auth, &AuthService::isWorkingChanged);
    requestCode(email);
    EXPECT_EQ(auth.lastError(), "Enter a valid email address.") << email.toStdString();
    EXPECT_EQ(working.count(), 0);
  }
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(auth.state(), AuthState::signedOut());
}

struct FailureCase {
  const char* name;
  int status;
  QByteArray body;
  const char* message;
};

// Only a JSON object whose error field is a string supplies the message. Any other body gets the
// fixed text, and a connection failure gets its own text.
TEST_F(AuthServiceTest, RequestCodeFailuresShowTheServerTextOrAFixedOne) {
  const std::vector<FailureCase> cases{
      {"server text", 429, R"({"error":"Too many codes requested. Try again later."})",
       "Too many codes requested. Try again later."},
      {"empty body", 500, "", "Couldn't send the code. Try again."},
      {"not JSON", 502, "<html>Bad gateway</html>", "Couldn't send the code. Try again."},
      {"error not a string", 400, R"({"error":5})", "Couldn't send the code. Try again."},
  };
  for (const auto& c : cases) {
    // A single reply is repeated for every request until replaced.
    server.reply({{c.status, c.body}});
    requestCode("alice@example.com");
    EXPECT_EQ(auth.lastError(), c.message) << c.name;
    EXPECT_EQ(auth.state(), AuthState::signedOut()) << c.name;
    EXPECT_FALSE(auth.isWorking()) << c.name;
  }
  goOffline();
  requestCode("alice@example.com");
  EXPECT_EQ(auth.lastError(), "No connection — check your internet and retry.");
}

TEST_F(AuthServiceTest, VerifySendsTheSixDigitsAndSignsIn) {
  auth.setState(AuthState::codeSent("alice@example.com"));
  // The unknown extra field must be ignored.
  server.reply({{200, R"({"token":"tok-9","user":)" + userJson(alice) + R"(,"extra":true})"}});
  // Spaces inside and around the code are stripped, so the body carries 123456.
  verify(" 12 34 56 ");

  ASSERT_EQ(server.requests().size(), 1);
  const auto& request = server.requests().first();
  EXPECT_EQ(request.path, "/api/v1/auth/verify");
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  // None of the expected values contain a space, so any space in the body could only come from
  // JSON formatting.
  EXPECT_FALSE(request.body.contains(' ')) << "compact JSON";
  const QJsonObject expected{{"email", "alice@example.com"},
                             {"code", "123456"},
                             {"appVersion", "1.2.3"},
                             {"macOS", "12.0.0"},
                             {"locale", "en_US"}};
  EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), expected);
  EXPECT_EQ(auth.state(), AuthState::signedIn(alice));
  EXPECT_EQ(secrets.read(service), "tok-9");
  EXPECT_EQ(cachedUser(), alice);
  EXPECT_FALSE(auth.isWorking());
}

TEST_F(AuthServiceTest, VerifyChecksTheCodeAndTheStateFirst) {
  auth.setLastError("old message");
  // In the signed-out state verify does nothing and also clears the earlier error.
  verify("123456");  // signed out: nothing happens, not even a message
  EXPECT_EQ(auth.lastError(), std::nullopt);
  EXPECT_EQ(auth.state(), AuthState::signedOut());

  auth.setState(AuthState::codeSent("alice@example.com"));
  for (const QString code : {"12345", "1234567", "abcdef", ""}) {
    verify(code);
    EXPECT_EQ(auth.lastError(), "Enter the full 6-digit code.") << code.toStdString();
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

// Each failure leaves the code step in place so the user can retry. A 200 answer without a
// complete user counts as a connection failure, not a wrong code.
TEST_F(AuthServiceTest, VerifyFailuresKeepTheCodeStep) {
  const std::vector<FailureCase> cases{
      {"server text", 400, R"({"error":"Code expired"})", "Code expired"},
      {"empty body", 400, "", "That code didn't match."},
      {"undecodable error", 401, "[1,2]", "That code didn't match."},
      {"200 without user", 200, R"({"token":"t"})", "No connection — please retry."},
      {"200 with a broken user", 200, R"({"token":"t","user":{"id":"u","email":"e"}})",
       "No connection — please retry."},
      {"200 not JSON", 200, "ok", "No connection — please retry."},
  };
  auth.setState(AuthState::codeSent("alice@example.com"));
  for (const auto& c : cases) {
    server.reply({{c.status, c.body}});
    verify("123456");
    EXPECT_EQ(auth.lastError(), c.message) << c.name;
    EXPECT_EQ(auth.state(), AuthState::codeSent("alice@example.com")) << c.name;
  }
  goOffline();
  verify("123456");
  EXPECT_EQ(auth.lastError(), "No connection — please retry.");
  // After all these failures no token was stored and no user was cached.
  EXPECT_EQ(secrets.read(service), std::nullopt);
  EXPECT_EQ(cachedUser(), std::nullopt);
}

TEST_F(AuthServiceTest, RefreshSignsOutOnlyOnA401) {
  const AuthUser renamed{"u-1", "alice@new.example", 1'700'000'000.5};
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    AuthState state;
    bool tokenKept;
  };
  // Only a 401 ends the session. An unreadable user or a server error keeps the current user and
  // the token.
  const std::vector<Case> cases{
      {"200", 200, R"({"user":)" + userJson(renamed) + "}", AuthState::signedIn(renamed), true},
      {"200 undecodable", 200, R"({"user":null})", AuthState::signedIn(alice), true},
      {"server error", 503, "", AuthState::signedIn(alice), true},
      {"401", 401, R"({"error":"Not signed in."})", AuthState::signedOut(), false},
  };
  for (const auto& c : cases) {
    signInAsAlice();
    server.reply({{c.status, c.body}});
    refresh("tok-1");
    EXPECT_EQ(auth.state(), c.state) << c.name;
    EXPECT_EQ(secrets.read(service).has_value(), c.tokenKept) << c.name;
    // The cached user follows the state: it is replaced by the renamed user, kept otherwise, and
    // removed on sign-out.
    EXPECT_EQ(cachedUser(), c.state.user()) << c.name;
  }
  // Requests accumulate across the cases, so the first one recorded is the refresh from the first
  // case.
  const auto& request = server.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/v1/me");
  EXPECT_EQ(request.headers.value("authorization"), "Bearer tok-1");

  signInAsAlice();
  goOffline();
  refresh("tok-1");
  // A connection failure during refresh keeps the session.
  EXPECT_EQ(auth.state(), AuthState::signedIn(alice));
}

TEST_F(AuthServiceTest, SignOutTellsTheServerWhenATokenIsStoredAndAlwaysClears) {
  signInAsAlice();
  // The server's 500 does not stop local sign-out.
  server.reply({{500, ""}});
  signOut();
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].path, "/api/v1/auth/signout");
  EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer tok-1");
  EXPECT_EQ(auth.state(), AuthState::signedOut());
  EXPECT_EQ(secrets.read(service), std::nullopt);

  // The token is already gone from the first sign-out. This checks that a session without a token
  // still clears the cache and state without contacting the server.
  prefs.set(cachedUserKey, alice.toJsonBytes());
  auth.setState(AuthState::signedIn(alice));
  signOut();
  EXPECT_EQ(server.requests().size(), 1) << "no token, no request";
  EXPECT_EQ(cachedUser(), std::nullopt);
  EXPECT_EQ(auth.state(), AuthState::signedOut());
}

// A base URL changed after sign-in (by hand, or by whoever could write the preferences)
// does not get the token: it stays with the server that issued it.
TEST_F(AuthServiceTest, TheTokenGoesOnlyToTheServerThatIssuedIt) {
  auth.setState(AuthState::codeSent("alice@example.com"));
  // Verifying against the fixture's server records it as the token's issuer.
  server.reply({{200, R"({"token":"tok-9","user":)" + userJson(alice) + "}"}});
  verify("123456");
  ASSERT_TRUE(auth.state().isSignedIn());

  FakeHttpServer other;
  // Later reads of the base URL point elsewhere, yet both refresh and sign-out must still reach
  // the issuer.
  prefs.set(keys::authBaseURL, other.url("/elsewhere").toString());
  // The sign-out after refresh gets this same reply repeated.
  server.reply({{200, R"({"user":)" + userJson(alice) + "}"}});
  refresh("tok-9");
  signOut();
  EXPECT_TRUE(other.requests().isEmpty());
  ASSERT_EQ(server.requests().size(), 3);
  EXPECT_EQ(server.requests()[1].path, "/api/v1/me");
  EXPECT_EQ(server.requests()[2].path, "/api/v1/auth/signout");
  EXPECT_EQ(server.requests()[2].headers.value("authorization"), "Bearer tok-9");

  // Signed out, the next sign-in goes to the new server and its token stays there.
  auth.setState(AuthState::codeSent("alice@example.com"));
  other.reply({{200, R"({"token":"tok-10","user":)" + userJson(alice) + "}"}});
  verify("123456");
  signOut();
  // The new sign-in's verify and sign-out both reach the other server, and the original server's
  // count stays at 3.
  EXPECT_EQ(other.requests().size(), 2);
  EXPECT_EQ(server.requests().size(), 3);
}

// A token kept before its issuer was recorded may belong to any server: it goes to none,
// whatever `mu.auth.baseURL` says now, and the session ends here.
TEST_F(AuthServiceTest, ATokenWithoutARecordedIssuerIsNeverSent) {
  const std::vector<std::pair<const char*, std::function<void()>>> calls{
      {"check session", [&] { run([&](auto done) { auth.checkSession(done); }); }},
      {"refresh", [&] { refresh("tok-1"); }},
      {"sign out", [&] { signOut(); }},
  };
  // Set once for all three calls; no call is expected to reach the server.
  server.reply({{200, R"({"user":)" + userJson(alice) + "}"}});
  for (const auto& [name, call] : calls) {
    signInAsAlice();
    prefs.remove(keys::authTokenServer);
    call();
    EXPECT_TRUE(server.requests().isEmpty()) << name;
    EXPECT_EQ(auth.state(), AuthState::signedOut()) << name;
    EXPECT_EQ(secrets.read(service), std::nullopt) << name;
    EXPECT_EQ(cachedUser(), std::nullopt) << name;
  }

  signInAsAlice();
  prefs.remove(keys::authTokenServer);
  // A fresh service over the same preferences and store stands in for the next launch. Restoring
  // must also refuse a token with no recorded issuer.
  AuthService restarted(prefs, secrets);
  restarted.restoreSession();
  EXPECT_EQ(restarted.state(), AuthState::signedOut());
}

TEST_F(AuthServiceTest, RestoreSessionNeedsTokenAndCachedUser) {
  // The issuer is recorded here, so only the token and cached user decide each case.
  prefs.set(keys::authTokenServer, server.url("/api/v1").toString());
  struct Case {
    const char* name;
    std::optional<QString> token;
    std::optional<QByteArray> cached;
    AuthState state;
  };
  const std::vector<Case> cases{
      {"both", "tok", alice.toJsonBytes(), AuthState::signedIn(alice)},
      {"no token", std::nullopt, alice.toJsonBytes(), AuthState::signedOut()},
      {"no cached user", "tok", std::nullopt, AuthState::signedOut()},
      {"cached user unreadable", "tok", QByteArray(R"({"id":"u"})"), AuthState::signedOut()},
  };
  for (const auto& c : cases) {
    // Each case gets its own store, so a token saved in one case cannot leak into the next.
    MemorySecretStore store;
    if (c.token) store.save(service, *c.token);
    if (c.cached) {
      prefs.set(cachedUserKey, *c.cached);
    } else {
      prefs.remove(cachedUserKey);
    }
    AuthService restored(prefs, store);
    restored.restoreSession();
    EXPECT_EQ(restored.state(), c.state) << c.name;
  }
  // Restoring is local: it sends no request.
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthServiceTest, WithoutASecretStoreTheUserStaysSignedOutAndTheTokenIsRevoked) {
  // Saving the token now fails.
  secrets.setAvailable(false);
  auth.setState(AuthState::codeSent("alice@example.com"));
  server.reply({{200, R"({"token":"tok-9","user":)" + userJson(alice) + "}"}});
  verify("123456");
  EXPECT_EQ(auth.state(), AuthState::codeSent("alice@example.com"));
  EXPECT_TRUE(auth.lastError().has_value());
  EXPECT_EQ(cachedUser(), std::nullopt);
  // The revoking sign-out may arrive after verify has reported done, so the test waits for it
  // rather than checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 5000));
  EXPECT_EQ(server.requests()[1].path, "/api/v1/auth/signout");
  EXPECT_EQ(server.requests()[1].headers.value("authorization"), "Bearer tok-9");
}

TEST_F(AuthServiceTest, RequestsGoOnlyOverHttpsOrToLoopback) {
  // Every base URL below uses the fake server's port. A request that slipped past the rule would
  // therefore show up in its log.
  const int port = server.url().port();
  struct Case {
    QString baseURL;
    bool sent;
    QString path;
  };
  const std::vector<Case> cases{
      {QString("http://127.0.0.1:%1/").arg(port), true, "/"},
      {QString("http://localhost:%1/base/").arg(port), true, "/base/"},
      {QString("http://127.0.0.1.example.com:%1/").arg(port), false, ""},
      {QString("http://192.0.2.1:%1/").arg(port), false, ""},
      {QString("ftp://127.0.0.1:%1/").arg(port), false, ""},
  };
  // Every call, not only the one that carries a token: codes and addresses are secrets too.
  const std::vector<std::pair<const char*, std::function<void()>>> calls{
      {"refresh",
       [&] {
         signInAsAlice();
         refresh("tok-1");
       }},
      {"request code", [&] { requestCode("alice@example.com"); }},
      {"verify",
       [&] {
         auth.setState(AuthState::codeSent("alice@example.com"));
         verify("123456");
       }},
  };
  for (const auto& c : cases) {
    prefs.set(keys::authBaseURL, c.baseURL);
    for (const auto& [name, call] : calls) {
      const qsizetype before = server.requests().size();
      call();
      EXPECT_EQ(server.requests().size() - before, c.sent ? 1 : 0)
          << name << " " << c.baseURL.toStdString();
    }
    if (c.sent) {
      // Verify runs last in each round, and its path joins the base path with auth/verify.
      EXPECT_EQ(server.requests().last().path, c.path + "auth/verify");
    }
  }
}

// A redirect is an answer like any other: not followed, so the token never travels on to
// wherever it points, and the session is kept as for any other unexpected status.
TEST_F(AuthServiceTest, RedirectsAreNotFollowed) {
  // The Location target is the same fake server, so a followed redirect would appear as a request
  // to /elsewhere.
  const QByteArray elsewhere = "Location: " + server.url("/elsewhere").toEncoded() + "\r\n";
  for (const int status : {301, 302, 307, 308}) {
    signInAsAlice();
    // If the redirect were followed, the queued 200 would answer it and the count below would be
    // 2.
    server.reply({{status, "", elsewhere}, {200, R"({"user":)" + userJson(alice) + "}"}});
    const qsizetype before = server.requests().size();
    refresh("tok-1");
    EXPECT_EQ(server.requests().size() - before, 1) << status;
    EXPECT_EQ(auth.state(), AuthState::signedIn(alice)) << status;

    // A redirect answering a code request counts as a failed request and shows the fixed message.
    server.reply({{status, "", elsewhere}, {200, "{}"}});
    requestCode("bob@example.com");
    // The count is measured from before the refresh, so the refresh plus this request give 2.
    EXPECT_EQ(server.requests().size() - before, 2) << status;
    EXPECT_EQ(auth.lastError(), QString("Couldn't send the code. Try again.")) << status;
  }
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/elsewhere");
}

TEST_F(AuthServiceTest, BaseURLFallsBackToTheBuiltInOne) {
  const QUrl builtIn(AuthService::defaultBaseURL);
  prefs.remove(keys::authBaseURL);
  EXPECT_EQ(auth.baseURL(), builtIn);
  // Empty, unparsable, relative and host-less values all fall back.
  for (const QString bad : {"", "not a url", "/relative/path", "http://"}) {
    prefs.set(keys::authBaseURL, bad);
    EXPECT_EQ(auth.baseURL(), builtIn) << bad.toStdString();
  }
  prefs.set(keys::authBaseURL, QString("http://127.0.0.1:8787"));
  EXPECT_EQ(auth.baseURL(), QUrl("http://127.0.0.1:8787"));
}

TEST_F(AuthServiceTest, StateChangesNotifyOnlyWhenTheValueDiffers) {
  QSignalSpy changed(&auth, &AuthService::stateChanged);
  // The initial state is already signed out, so this call emits nothing. Only the first codeSent
  // and the first signedIn differ from the current state, which gives 2.
  auth.setState(AuthState::signedOut());
  auth.setState(AuthState::codeSent("a@b.c"));
  auth.setState(AuthState::codeSent("a@b.c"));
  auth.setState(AuthState::signedIn(alice));
  auth.setState(AuthState::signedIn(alice));
  EXPECT_EQ(changed.count(), 2);
}

}  // namespace
