#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runCleanCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'clean' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
