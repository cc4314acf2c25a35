#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runRecordCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'record' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
