/*
 * Turns each paste error into a short lower-case phrase, meant to be set into a longer message or
 * log line.
 */
#include "platform/clipboard/PasteError.h"

namespace murmelo {

QString describe(PasteError error) {
  switch (error) {
    case PasteError::eventPostFailed:
      return QStringLiteral("the paste keystroke could not be sent");
    case PasteError::noEventSource:
      return QStringLiteral("no way to send keystrokes to other applications in this session");
    case PasteError::clipboardUnavailable:
      return QStringLiteral("the clipboard could not be taken");
  }
  // Reached only for a value outside the enumeration.
  return {};
}

}  // namespace murmelo
