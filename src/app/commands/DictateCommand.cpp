#include "app/DictationBus.h"
#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {
namespace {

QString launchActivation() {
  const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
  return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

}  // namespace

int runDictateCommand(const QStringList& args) {
  static const QStringList actions{"start", "stop", "toggle", "cancel"};
  if (args.size() != 1 || !actions.contains(args[0])) return printUsage(*findCommand("dictate"));
  QString method = args[0];
  method[0] = method[0].toUpper();
  // A desktop shortcut's launcher hands its activation to the command; passing it on lets
  // the sign-in window, which a start may bring up, take the focus.
  QVariantList arguments;
  const QString activation = launchActivation();
  if (!activation.isEmpty() &&
      (method == QLatin1String("Start") || method == QLatin1String("Toggle"))) {
    arguments << activation;
  }
  if (auto error = DictationBus::callRunningInstance(method, arguments)) {
    std::fprintf(stderr, "murmelo dictate: %s\n", error->toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace murmelo
