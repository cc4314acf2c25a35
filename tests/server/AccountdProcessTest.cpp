// The murmelo-accountd program itself, as the app's developers and the README start it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "server/ServerOptions.h"

namespace murmelo::accountd {
namespace {

using testing::ChildProcess;
using testing::httpRequest;
using testing::TempDir;
using testing::waitForCode;
using testing::waitForUrl;

std::vector<std::string> devServer(const TempDir& dir) {
  return {ACCOUNTD_BINARY, "--listen", "127.0.0.1:0", "--database", dir.file("accounts.sqlite"),
          "--dev"};
}

TEST(AccountdProcess, DevelopmentSignInAndASessionThatOutlivesARestart) {
  TempDir dir;
  std::string token;
  {
    ChildProcess server(devServer(dir));
    const auto url = waitForUrl(server);
    ASSERT_TRUE(url) << server.transcript;
    const std::string base = *url;
    EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u);

    ASSERT_EQ(
        httpRequest("POST", base + "/auth/request", R"({"email":" Dana@Example.com"})").status,
        200);
    const auto code = waitForCode(server);
    ASSERT_TRUE(code) << server.transcript;
    EXPECT_EQ(code->email, "dana@example.com");

    const auto verified =
        httpRequest("POST", base + "/auth/verify",
                    R"({"email":"dana@example.com","code":")" + code->code +
                        R"(","appVersion":"0.1.0","macOS":"6.1.0","locale":"en_US"})");
    ASSERT_EQ(verified.status, 200) << verified.body;
    token = nlohmann::json::parse(verified.body)["token"];
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_EQ(server.transcript.find(token), std::string::npos);
    struct stat key {};
    ASSERT_EQ(stat(dir.file("accounts.sqlite.key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
  }
  ChildProcess restarted(devServer(dir));
  const auto url = waitForUrl(restarted);
  ASSERT_TRUE(url) << restarted.transcript;
  const auto me = httpRequest("GET", *url + "/me", "", {"Authorization: Bearer " + token});
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(nlohmann::json::parse(me.body)["user"]["email"], "dana@example.com");
}

TEST(AccountdProcess, StartUpProblemsAreExplained) {
  TempDir dir;
  ChildProcess holder(devServer(dir));
  const auto url = waitForUrl(holder);
  ASSERT_TRUE(url);
  const std::string busy = url->substr(std::string("http://").size());
  std::ofstream(dir.file("not-a-database")) << std::string(2048, 'z');
  std::ofstream(dir.file("open.key")) << std::string(64, 'a') << "\n";
  chmod(dir.file("open.key").c_str(), 0644);
  chmod(dir.file("not-a-database").c_str(), 0600);

  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--dev"}, 2, "--database FILE is required"},
      {{"--database", dir.file("a.sqlite")}, 2, "either --dev or --smtp-host"},
      {{"--database", dir.file("a.sqlite"), "--dev", "--code-ttl", "soon"},
       2,
       "invalid value for --code-ttl"},
      {{"--database", dir.file("a.sqlite"), "--dev", "--listen", busy}, 1, "cannot listen on"},
      {{"--database", dir.file("not-a-database"), "--dev"}, 2, "not-a-database"},
      {{"--database", dir.file("b.sqlite"), "--dev", "--key-file", dir.file("not-a-database")},
       2,
       "does not hold a key"},
      {{"--database", dir.file("c.sqlite"), "--dev", "--key-file", dir.file("open.key")},
       2,
       "is open to other users"},
      {{"--database", "postgresql://localhost/accounts", "--dev"},
       2,
       "--key-file FILE is required"},
      // libpq's own message would quote the URL, password and all.
      {{"--database", "postgresql://murmelo:secret-word@[::1/accounts", "--dev", "--key-file",
        dir.file("open.key")},
       2,
       "the PostgreSQL database URL is malformed"},
      {{"--database", "postgresql://murmelo:secret-word@localhost/accounts?sslmode", "--dev",
        "--key-file", dir.file("open.key")},
       2,
       "the PostgreSQL database URL is malformed"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {ACCOUNTD_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess process(args);
    std::string output;
    while (auto line = process.readLine(std::chrono::seconds(10))) output += *line + "\n";
    EXPECT_EQ(process.wait(), c.status) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find("secret-word"), std::string::npos) << output;
  }
}

TEST(ServerOptions, ReadsFlagsAndKeepsThePasswordOffTheCommandLine) {
  TempDir dir;
  std::ofstream(dir.file("password")) << "from-file\nsecond line\n";
  const auto parse = [](std::vector<std::string> args, const char* env = nullptr) {
    return ServerOptions::parse(args, env);
  };

  const auto defaults = std::get<ServerOptions>(parse({"--database", "x", "--dev"}));
  EXPECT_EQ(defaults.listen, "127.0.0.1:8787");
  EXPECT_EQ(defaults.policy.codeTtlSeconds, 600);
  EXPECT_EQ(defaults.policy.maxWrongAttempts, 5);

  const auto full = std::get<ServerOptions>(
      parse({"--database", "x", "--listen", "[::1]:9000", "--code-ttl", "1.5", "--smtp-host",
             "mail.example.com", "--smtp-port", "465", "--smtp-tls", "tls", "--smtp-user", "u",
             "--smtp-password-file", dir.file("password"), "--codes-per-address", "2"},
            "from-environment"));
  EXPECT_FALSE(full.dev);
  EXPECT_EQ(full.listen, "[::1]:9000");
  EXPECT_EQ(full.policy.codeTtlSeconds, 1.5);
  EXPECT_EQ(full.policy.codesPerAddress, 2);
  EXPECT_EQ(full.smtp.port, 465);
  EXPECT_EQ(full.smtp.tls, SmtpSettings::Tls::implicit);
  EXPECT_EQ(full.smtp.password, "from-file");
  EXPECT_EQ(
      std::get<ServerOptions>(parse({"--database", "x", "--smtp-host", "h"}, "env")).smtp.password,
      "env");

  const auto cluster = std::get<ServerOptions>(
      parse({"--database", "postgresql://db.example/accounts", "--key-file", "k", "--dev",
             "--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "2001:db8::1", "--proxy-hops", "2",
             "--allowed-origin", "https://account.example.org", "--database-password-file",
             dir.file("password"), "--database-timeout", "2.5"}));
  EXPECT_TRUE(cluster.usesPostgres());
  EXPECT_EQ(cluster.postgres.password, "from-file");
  EXPECT_EQ(cluster.postgres.timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(defaults.postgres.password, "");
  EXPECT_EQ(defaults.postgres.timeout, std::chrono::seconds(5));
  EXPECT_EQ(cluster.trustedProxies, (std::vector<std::string>{"10.0.0.0/8", "2001:db8::1"}));
  EXPECT_EQ(cluster.proxyHops, 2u);
  EXPECT_EQ(cluster.allowedOrigins, std::vector<std::string>{"https://account.example.org"});

  const std::vector<std::string> refused[] = {
      {"--database", "x", "--dev", "--smtp-password", "p"},
      {"--database", "x", "--dev", "--smtp-tls", "maybe"},
      {"--database", "x", "--dev", "--smtp-port", "70000"},
      {"--database", "x", "--dev", "--code-ttl", "0"},
      {"--database", "x", "--dev", "--threads"},
      {"--database", "x", "--dev", "--mail-from", "a@b.c\r\nBcc: e@f.g"},
      {"--database", "x", "--smtp-host", "h", "--smtp-password-file", dir.file("missing")},
      {"--database", "x", "--dev", "--trusted-proxy", "proxy.example.com"},
      {"--database", "x", "--dev", "--trusted-proxy", "10.0.0.0/33"},
      {"--database", "x", "--dev", "--trusted-proxy", "10.0.0.0/"},
      {"--database", "x", "--dev", "--proxy-hops", "0"},
      {"--database", "x", "--dev", "--database-timeout", "0"},
      {"--database", "x", "--dev", "--database-password-file", dir.file("missing")},
      // Plain-text SMTP leaves this machine only when that is said to be intended.
      {"--database", "x", "--smtp-host", "mail.example.com", "--smtp-tls", "none"},
      {"--database", "x", "--smtp-host", "192.0.2.25", "--smtp-tls", "none"},
  };
  for (const auto& args : refused) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse(args))) << args[3] << " " << args.back();
  }
  const std::vector<std::string> plainTextAccepted[] = {
      {"--database", "x", "--smtp-host", "127.0.0.1", "--smtp-tls", "none"},
      {"--database", "x", "--smtp-host", "::1", "--smtp-tls", "none"},
      {"--database", "x", "--smtp-host", "localhost", "--smtp-tls", "none"},
      {"--database", "x", "--smtp-host", "mail.example.com", "--smtp-tls", "none",
       "--smtp-allow-plaintext"},
  };
  for (const auto& args : plainTextAccepted) {
    EXPECT_TRUE(std::holds_alternative<ServerOptions>(parse(args))) << args[3];
  }
  EXPECT_EQ(defaults.keyFile, "x.key");
}

}  // namespace
}  // namespace murmelo::accountd
