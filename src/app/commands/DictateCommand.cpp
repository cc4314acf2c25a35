#include "app/DictationBus.h"
#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runDictateCommand(const QStringList& args) {
  static const QStringList actions{"start", "stop", "toggle", "cancel"};
  if (args.size() != 1 || !actions.contains(args[0])) return printUsage(*findCommand("dictate"));
  QString method = args[0];
  method[0] = method[0].toUpper();
  if (auto error = DictationBus::callRunningInstance(method)) {
    std::fprintf(stderr, "murmelo dictate: %s\n", error->toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace murmelo
