#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runModelsCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'models' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
