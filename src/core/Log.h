#pragma once

#include <QString>
#include <string_view>

namespace murmelo {

// Writes one diagnostic line, "Murmelo: <what> — <description>", to standard error (which
// the journal collects for desktop sessions). Never shown to the user.
void log(std::string_view what, std::string_view description);
void log(const QString& what, const QString& description);
// For the few events that are no failure: "Murmelo: <message>".
void logLine(const QString& message);
inline void log(const char* what, const char* description) {
  log(std::string_view(what), std::string_view(description));
}

}  // namespace murmelo
