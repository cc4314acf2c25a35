#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runPasteCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'paste' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
