#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runTranscribeCommand(const QStringList&) {
  std::fprintf(stderr, "murmelo: 'transcribe' is not available in this build\n");
  return 1;
}

}  // namespace murmelo
