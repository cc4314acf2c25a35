#include "app/commands/Command.h"

#include "app/SessionDevices.h"
#include "hotkey/HotkeyManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <cstdio>

namespace murmelo {

// Prints one line per key-down and key-up of the push-to-talk key until interrupted, so
// users can check that their key is seen (and tests can drive the real key path).
int runWatchHotkeyCommand(const QStringList& args) {
  if (!args.isEmpty()) return printUsage(*findCommand(QStringLiteral("watch-hotkey")));
  Preferences preferences(Preferences::defaultFilePath());
  HotkeyManager manager(preferences, [&preferences] {
    return createSessionKeySource(preferences, currentSessionPaths());
  });
  manager.onKeyDown = [&] {
    std::printf("key-down %s\n", qPrintable(manager.currentOption().display));
    std::fflush(stdout);
  };
  manager.onKeyUp = [&](double held) {
    std::printf("key-up %s held %.3f s\n", qPrintable(manager.currentOption().display), held);
    std::fflush(stdout);
  };
  if (auto error = manager.install()) {
    std::fprintf(stderr, "murmelo: %s: %s\n", qPrintable(describe(*error)),
                 qPrintable(manager.sourceDescription()));
    return 1;
  }
  std::fprintf(stderr, "Watching %s (%s mode) through %s. Press Ctrl+C to stop.\n",
               qPrintable(manager.currentOption().display),
               preferences.boolean(keys::hotkeyToggleMode) ? "toggle" : "hold",
               qPrintable(manager.sourceDescription()));
  return QCoreApplication::exec();
}

}  // namespace murmelo
