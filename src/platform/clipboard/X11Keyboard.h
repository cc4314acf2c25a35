#pragma once

#include "platform/clipboard/PasteError.h"
#include "platform/clipboard/PastePlatform.h"

#include <xcb/xcb.h>

#include <optional>

namespace murmelo {

// Synthesises key chords with the XTest extension, as if typed on the keyboard.
class X11Keyboard {
 public:
  explicit X11Keyboard(xcb_connection_t* connection);

  // Releases every modifier key still down (a held push-to-talk key would otherwise turn
  // Ctrl+V into Alt+Ctrl+V), then presses and releases the chord.
  std::optional<PasteError> sendChord(PasteChord chord);

 private:
  xcb_keycode_t keycodeFor(xcb_keysym_t primary, xcb_keysym_t alternative);
  QList<xcb_keycode_t> modifierKeysDown();
  bool fake(uint8_t type, xcb_keycode_t keycode);

  xcb_connection_t* connection_;
  bool available_ = false;
};

}  // namespace murmelo
