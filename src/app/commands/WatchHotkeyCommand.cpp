#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runWatchHotkeyCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'watch-hotkey' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
