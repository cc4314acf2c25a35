#include "core/log/DiagnosticLog.h"

#include <cstdio>
#include <string>

namespace murmelo {
namespace {

// One fwrite per line keeps lines whole when several threads log at once.
void writeLine(std::string line) {
  line.append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void log(std::string_view what, std::string_view description) {
  std::string line = "Murmelo: ";
  line.append(what).append(" — ").append(description);
  writeLine(std::move(line));
}

void logLine(std::string_view message) {
  writeLine("Murmelo: " + std::string(message));
}

}  // namespace murmelo
