/*
 * Handles `murmelo account` outside the running program. It builds its own preferences, system
 * secret store and account service over the same files and restores the saved session. It then
 * prints the state, signs out, or signs in with a code sent by e-mail. Each asynchronous account
 * call is run to its end on a local event loop, so the steps follow one another inside a plain
 * function.
 */
#include "account/AuthService.h"
#include "app/commands/Command.h"
#include "core/Preferences.h"
#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>
#include <cstdio>

namespace murmelo {
namespace {

// Runs one asynchronous account step to its end.
void await(const std::function<void(AuthService::Done)>& step) {
  QEventLoop loop;
  // The callback may already have run inside `step`. A quit issued before exec starts does not end
  // the later loop, so the flag is what keeps exec from waiting forever.
  bool finished = false;
  step([&] {
    finished = true;
    loop.quit();
  });
  if (!finished) loop.exec();
}

int printState(const AuthService& auth) {
  if (auto user = auth.state().user()) {
    std::printf("signed in as %s\n", user->email.toLocal8Bit().constData());
  } else {
    std::printf("signed out\n");
  }
  return 0;
}

// Uses the service's last error when it has one, and a generic reason otherwise; exit status 1.
int failWith(const AuthService& auth, const char* what) {
  const QString reason =
      auth.lastError().value_or(QStringLiteral("no answer from the account service"));
  std::fprintf(stderr, "murmelo account: %s — %s\n", what, reason.toLocal8Bit().constData());
  return 1;
}

int signIn(AuthService& auth, const QString& email) {
  await([&](AuthService::Done done) { auth.requestCode(email, std::move(done)); });
  // The state records the address a code went to; when that is absent, the request failed.
  if (!auth.state().codeSentEmail()) return failWith(auth, "could not send a code");
  std::fprintf(stderr, "Enter the 6-digit code sent to %s: ",
               auth.state().codeSentEmail()->toLocal8Bit().constData());
  QTextStream input(stdin);
  // Reads one line from stdin. An empty line is still passed to verify, and the failure check
  // below reports its result.
  const QString code = input.readLine();
  await([&](AuthService::Done done) { auth.verify(code, std::move(done)); });
  if (!auth.state().isSignedIn()) return failWith(auth, "sign-in failed");
  return printState(auth);
}

}  // namespace

int runAccountCommand(const QStringList& args) {
  const Command& command = *findCommand("account");
  const QString action = args.value(0);
  // Only 'status' or 'sign-out' on its own, or 'sign-in' with exactly one address, is accepted;
  // anything else prints the usage and returns 2.
  const bool valid = (args.size() == 1 && (action == "status" || action == "sign-out")) ||
                     (args.size() == 2 && action == "sign-in");
  if (!valid) return printUsage(command);

  // The same store, secret service and session as the running program.
  Preferences preferences(Preferences::defaultFilePath());
  const std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
  AuthService auth(preferences, *secrets);
  // Restoring first lets status and sign-out act on the session an earlier sign-in saved.
  auth.restoreSession();
  if (action == "status") return printState(auth);
  if (action == "sign-out") {
    await([&](AuthService::Done done) { auth.signOut(std::move(done)); });
    return printState(auth);
  }
  return signIn(auth, args[1]);
}

}  // namespace murmelo
