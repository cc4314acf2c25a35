#include "app/commands/Command.h"

#include <cstdio>

namespace murmelo {

int runDoctorCommand(const QStringList& /*args*/) {
  std::fprintf(stderr, "murmelo doctor: not available in this build yet\n");
  return 1;
}

}  // namespace murmelo
