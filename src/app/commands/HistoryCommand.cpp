#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runHistoryCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'history' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
