#pragma once

#include <QString>

namespace murmelo {

enum class PasteError {
  eventPostFailed,       // a paste keystroke could not be made or sent
  noEventSource,         // there is no way to send keystrokes (no XTest, no uinput)
  clipboardUnavailable,  // the clipboard could not be reached or taken
};

QString describe(PasteError error);

}  // namespace murmelo
