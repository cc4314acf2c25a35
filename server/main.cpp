// murmelo-accountd: the account service the app signs in against. See ServerOptions.cpp
// for the flags; `murmelo-accountd --listen 127.0.0.1:8787 --database FILE --dev` is the
// development set-up, which writes each sign-in code to standard error as
//   Murmelo: sign-in code — 123456 for alice@example.com
#include <curl/curl.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "core/log/DiagnosticLog.h"
#include "server/AccountApi.h"
#include "server/AccountService.h"
#include "server/DevLogMailer.h"
#include "server/HttpServer.h"
#include "server/MailQueue.h"
#include "server/PostgresAccountStore.h"
#include "server/ServerKey.h"
#include "server/ServerOptions.h"
#include "server/SmtpMailer.h"
#include "server/SqliteAccountStore.h"

using namespace murmelo::accountd;

namespace {

// Exit statuses: 2 for a configuration that cannot work as given (the unit does not restart
// on it), 1 for a failure that may pass, such as a port in use or a database server away.
constexpr int configurationError = 2;
constexpr int transientError = 1;

// Time a stop gives the requests under way, and then the queued mail.
constexpr std::chrono::seconds drainTime{20};

// Loopback, or a socket file: nothing beyond this machine reaches the service directly.
bool isLocal(const std::string& listen) {
  return listen.rfind("127.", 0) == 0 || listen.rfind("localhost:", 0) == 0 ||
         listen.rfind("[::1]:", 0) == 0 || listen.rfind(HttpServer::socketFilePrefix, 0) == 0;
}

std::unique_ptr<AccountStore> openStore(const ServerOptions& options) {
  if (options.usesPostgres()) {
    // One connection per request worker, and one for the health check.
    return std::make_unique<PostgresAccountStore>(
        options.database, static_cast<int>(options.limits.threads) + 1, options.postgres);
  }
  return std::make_unique<SqliteAccountStore>(options.database);
}

int run(const ServerOptions& options, const sigset_t& stopSignals) {
  std::unique_ptr<AccountStore> store;
  try {
    store = openStore(options);
  } catch (const AccountStore::Failure& failure) {
    murmelo::log("account database", failure.what());
    const bool mayPass = options.usesPostgres() &&
                         failure.error() != AccountStore::Error::schemaFailed &&
                         failure.error() != AccountStore::Error::badAddress;
    return mayPass ? transientError : configurationError;
  }
  std::string codeKey;
  try {
    codeKey = options.usesPostgres() ? ServerKey::load(options.keyFile)
                                     : ServerKey::loadOrCreate(options.keyFile);
  } catch (const std::exception& failure) {
    murmelo::log("account service key", failure.what());
    return configurationError;
  }
  std::unique_ptr<Mailer> mailer;
  if (options.dev) {
    mailer = std::make_unique<DevLogMailer>();
  } else {
    mailer = std::make_unique<SmtpMailer>(options.smtp);
  }
  MailQueue mailQueue(*mailer, options.mailQueue);
  AccountService service(*store, mailQueue, std::move(codeKey), options.policy);
  AccountApi api(service, options.allowedOrigins);
  HttpServer server(api, options.limits, options.trustedProxies, options.proxyHops);
  if (const auto failure = server.start(options.listen)) {
    murmelo::log("account service", failure->description);
    return failure->error == HttpServer::Error::badAddress ? configurationError : transientError;
  }
  murmelo::log("account service",
               "listening on " + server.url() +
                   (options.dev ? " in development mode: sign-in codes are written to this log"
                                : ", mailing codes through " + options.smtp.host));
  if (!isLocal(options.listen)) {
    murmelo::log("account service",
                 "listening beyond this machine: serve it to clients only through HTTPS");
  }
  int signal = 0;
  sigwait(&stopSignals, &signal);
  // Answers what is under way and sends what is queued; the proxy moves new requests to
  // the other instances as soon as this one stops listening.
  api.stopping();
  server.drain(drainTime);
  server.stop();
  if (!mailQueue.drain(drainTime)) {
    murmelo::log("account service", "stopping with sign-in codes still unsent");
  }
  murmelo::log("account service", "stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = ServerOptions::parse(args, std::getenv("MURMELO_SMTP_PASSWORD"));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "murmelo-accountd: %s\n\n%s", error->c_str(), ServerOptions::usage());
    return 2;
  }
  const auto& options = std::get<ServerOptions>(parsed);
  if (options.help) {
    std::fputs(ServerOptions::usage(), stdout);
    return 0;
  }

  // Blocked before any thread starts, so every thread inherits the mask and only sigwait
  // below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int status = run(options, stopSignals);
  curl_global_cleanup();
  return status;
}
