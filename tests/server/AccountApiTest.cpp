/*
 * Drives the account HTTP layer over a SQLite store in a temporary directory, with a mailer that
 * records sign-in codes instead of sending them. Each request is built as an ApiRequest and handed
 * to AccountApi::handle, whose ServiceReply carries a status, a JSON body and headers. The tests
 * cover malformed input, the whole request, verify, me and sign-out flow, content-type and Origin
 * checks, the health route and bearer-header parsing.
 */
#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "server/AccountApi.h"
#include "server/SqliteAccountStore.h"

namespace murmelo::accountd {
namespace {

using testing::RecordingMailer;
using testing::TempDir;

class AccountApiTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, not in this list's order. The dir must exist before
  // the store opens its file, and the store and mailer must exist before the service that takes
  // them, so reordering the fields below breaks setup.
  AccountApiTest()
      : store(dir.file("accounts.sqlite")),
        service(store, mailer, testing::testCodeKey, {}),
        api(service) {}

  // Fills in a local address, a JSON content type and no Origin, so these requests pass the checks
  // WebPagesAreKeptOut exercises. Only method, path, body and authorization vary.
  ServiceReply send(const std::string& method, const std::string& path,
                    const std::string& body = {}, const std::string& authorization = {}) {
    return api.handle(
        ApiRequest{method, path, authorization, body, "127.0.0.1", "application/json", {}});
  }

  TempDir dir;
  RecordingMailer mailer;
  SqliteAccountStore store;
  AccountService service;
  AccountApi api;
};

TEST_F(AccountApiTest, BadRequestsGetAClearError) {
  // This nests arrays 8000 levels deep; the expected reply is the object error, not the JSON one.
  const std::string deepArray = std::string(8000, '[') + std::string(8000, ']');
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* error;
  };
  // Cases run from parse errors, through the top-level type, missing or mistyped fields and email
  // format, to routing. A known path with the wrong method gets 405, an unknown path (including a
  // trailing slash) gets 404, and session paths without a token get 401. A null email counts as
  // missing, and an invalid UTF-8 byte as invalid JSON.
  const Case cases[] = {
      {"POST", "/auth/request", "{\"email\": ", 400, "The request body is not valid JSON."},
      {"POST", "/auth/request", "", 400, "The request body is not valid JSON."},
      {"POST", "/auth/request", "{\"email\":\"a@b.c\"} trailing", 400,
       "The request body is not valid JSON."},
      {"POST", "/auth/request", "\"a@b.c\"", 400, "The request body must be a JSON object."},
      {"POST", "/auth/request", "[]", 400, "The request body must be a JSON object."},
      {"POST", "/auth/request", deepArray.c_str(), 400, "The request body must be a JSON object."},
      {"POST", "/auth/request", "{\"email\":\"\xff@b.c\"}", 400,
       "The request body is not valid JSON."},
      {"POST", "/auth/request", "{}", 400, "Missing field \"email\"."},
      {"POST", "/auth/request", "{\"email\":null}", 400, "Missing field \"email\"."},
      {"POST", "/auth/request", "{\"email\":42}", 400, "Field \"email\" must be a string."},
      {"POST", "/auth/request", "{\"email\":\"nobody\"}", 400, "Enter a valid email address."},
      {"POST", "/auth/verify", "{\"email\":\"a@b.c\"}", 400, "Missing field \"code\"."},
      {"POST", "/auth/verify", "{\"email\":\"a@b.c\",\"code\":123456}", 400,
       "Field \"code\" must be a string."},
      {"POST", "/auth/verify", "{\"code\":\"123456\"}", 400, "Missing field \"email\"."},
      {"GET", "/auth/request", "", 405, "Method not allowed."},
      {"POST", "/me", "", 405, "Method not allowed."},
      {"GET", "/auth/signout", "", 405, "Method not allowed."},
      {"GET", "/", "", 404, "Not found."},
      {"POST", "/auth/request/", "{\"email\":\"a@b.c\"}", 404, "Not found."},
      {"GET", "/me", "", 401, "Not signed in."},
      {"POST", "/auth/signout", "", 401, "Not signed in."},
  };
  for (const auto& c : cases) {
    const ServiceReply reply = send(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(reply.body.value("error", ""), c.error) << c.method << " " << c.path << " " << c.body;
  }
  // No rejected request may reach the mailer.
  EXPECT_EQ(mailer.sent(), 0);
}

TEST_F(AccountApiTest, WholeSignInWithTheClientsBodies) {
  ASSERT_EQ(send("POST", "/auth/request", R"({"email":"alice@example.com"})").status, 200);
  // The code is read from the recording mailer, as a user would read it from the email.
  const std::string code = mailer.lastCode("alice@example.com");
  // Extra fields, including one the server does not know with an array value, must not make
  // verification fail.
  const ServiceReply verified =
      send("POST", "/auth/verify",
           R"({"email":"alice@example.com","code":")" + code +
               R"(","appVersion":"1.0","macOS":"6.1.0","locale":"en_US","unknown":[1,2]})");
  ASSERT_EQ(verified.status, 200) << verified.body;
  const std::string token = verified.body["token"];

  EXPECT_EQ(send("GET", "/me", "", "Bearer " + token).body["user"], verified.body["user"]);
  // The scheme is matched without regard to case.
  EXPECT_EQ(send("GET", "/me", "", "bearer " + token).status, 200);
  EXPECT_EQ(send("POST", "/auth/signout", "", "Bearer " + token).status, 200);
  const ServiceReply after = send("GET", "/me", "", "Bearer " + token);
  EXPECT_EQ(after.status, 401);
  // A 401 after sign-out carries exactly one header, the authentication challenge.
  ASSERT_EQ(after.headers.size(), 1u);
  EXPECT_EQ(after.headers[0].first, "WWW-Authenticate");
}

// A web page can make its visitors' browsers send requests, but only with an Origin header,
// and without a preflight only with a form or text/plain body.
TEST_F(AccountApiTest, WebPagesAreKeptOut) {
  // This API is built with an allowed origin list. The fixture's api has none, so any Origin it
  // sees is refused.
  AccountApi withOrigin(service, {"https://account.example.org"});
  const std::string body = R"({"email":"alice@example.com"})";
  // Content types a page can send without a preflight get 415, as do a missing type and a near
  // miss. The JSON type is matched without regard to case and may carry parameters.
  const struct {
    AccountApi* api;
    const char* contentType;
    const char* origin;
    int status;
  } cases[] = {
      {&api, "text/plain", "", 415},
      {&api, "application/x-www-form-urlencoded", "", 415},
      {&api, "multipart/form-data; boundary=x", "", 415},
      {&api, "", "", 415},
      {&api, "application/jsonp", "", 415},
      {&api, "application/json", "https://evil.example", 403},
      {&api, "Application/JSON; charset=utf-8", "", 200},
      {&withOrigin, "application/json", "https://evil.example", 403},
      {&withOrigin, "application/json", "https://account.example.org", 200},
  };
  int sent = 0;
  for (const auto& c : cases) {
    const auto reply = c.api->handle(
        ApiRequest{"POST", "/auth/request", "", body, "10.0.0.1", c.contentType, c.origin});
    EXPECT_EQ(reply.status, c.status) << c.contentType << " " << c.origin << " " << reply.body;
    // Only accepted requests may send mail, so the mailer's count must equal the number of 200
    // cases, here two.
    sent += c.status == 200;
  }
  EXPECT_EQ(mailer.sent(), sent);
  // Reading a session from a page is refused as well.
  EXPECT_EQ(
      api.handle(ApiRequest{"GET", "/me", "", "", "10.0.0.1", "", "https://evil.example"}).status,
      403);
}

TEST_F(AccountApiTest, HealthSaysWhetherTheServiceCanAnswer) {
  EXPECT_EQ(send("GET", "/health").status, 200);
  EXPECT_EQ(send("POST", "/health").status, 405);
  // Once stopping() has been called, health answers 503; before that it answers 405 to anything
  // but GET.
  api.stopping();
  EXPECT_EQ(send("GET", "/health").status, 503);
}

TEST(BearerToken, AcceptsOnlyAWellFormedBearerHeader) {
  const struct {
    const char* header;
    const char* token;
  } cases[] = {
      {"Bearer abc-DEF_123", "abc-DEF_123"},
      {"BEARER  abc ", "abc"},
      {"Basic YWxhZGRpbjpvcGVu", ""},
      {"Bearer", ""},
      {"Bearer ", ""},
      {"Bearer a b", ""},
      {"Bearer a\"b", ""},
      {"Bearerabc", ""},
      {"", ""},
  };
  // An empty result means rejected. The scheme ignores case and surrounding spaces are trimmed,
  // but the token must be one word without quotes and must follow a space.
  for (const auto& c : cases) EXPECT_EQ(AccountApi::bearerToken(c.header), c.token) << c.header;
  // A token of 600 characters is rejected as too long.
  EXPECT_EQ(AccountApi::bearerToken("Bearer " + std::string(600, 'a')), "");
}

}  // namespace
}  // namespace murmelo::accountd
