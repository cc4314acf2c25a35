/*
 * Converts the Qt strings to UTF-8 std::strings and forwards them to the string_view log
 * functions.
 */
#include "core/Log.h"

namespace murmelo {

void log(const QString& what, const QString& description) {
  log(std::string_view(what.toStdString()), std::string_view(description.toStdString()));
}

void logLine(const QString& message) {
  logLine(std::string_view(message.toStdString()));
}

}  // namespace murmelo
