#pragma once

#include <string_view>

namespace murmelo {

// Writes one diagnostic line, "Murmelo: <what> — <description>", to standard error (which
// the journal collects for desktop sessions). Never shown to the user. Plain C++, so the
// account service and the engine's tools can log without Qt.
void log(std::string_view what, std::string_view description);
inline void log(const char* what, const char* description) {
  log(std::string_view(what), std::string_view(description));
}
// For the few events that are no failure: "Murmelo: <message>".
void logLine(std::string_view message);

}  // namespace murmelo
