#include "core/Log.h"

#include <cstdio>
#include <string>

namespace murmelo {

void log(std::string_view what, std::string_view description) {
  std::string line = "Murmelo: ";
  line.append(what).append(" — ").append(description).append("\n");
  // One fwrite per line keeps lines whole when several threads log at once.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log(const QString& what, const QString& description) {
  log(what.toStdString(), description.toStdString());
}

}  // namespace murmelo
