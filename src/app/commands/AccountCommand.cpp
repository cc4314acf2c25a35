#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runAccountCommand(const QStringList& /*args*/) {
  std::fprintf(stderr, "murmelo account: not available in this build yet\n");
  return 1;
}

}  // namespace murmelo
