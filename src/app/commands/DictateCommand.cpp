#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runDictateCommand(const QStringList& /*args*/) {
  std::fprintf(stderr, "murmelo dictate: not available in this build yet\n");
  return 1;
}

}  // namespace murmelo
