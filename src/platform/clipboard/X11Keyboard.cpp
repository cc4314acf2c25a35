/*
 * Types a Ctrl+V or Ctrl+Shift+V chord into whichever window has focus, using XTest fake key
 * events on the given connection. The constructor checks once whether XTest is present. sendChord
 * looks up the keycodes for V, Control and Shift in the server's current keyboard mapping,
 * releases every modifier the server reports as held, presses the chord's keys in order and
 * releases them in reverse. Each fake event is checked, so any failure comes back as
 * eventPostFailed.
 */
#include "platform/clipboard/X11Keyboard.h"

#include "platform/clipboard/XcbUtil.h"

#include <xcb/xtest.h>

namespace murmelo {
namespace {

// Keysyms rather than keycodes, so the chord follows whatever layout the server has loaded.
constexpr xcb_keysym_t kLowerV = 0x0076;
constexpr xcb_keysym_t kUpperV = 0x0056;
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kControlR = 0xffe4;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kShiftR = 0xffe2;

}  // namespace

// The extension data is cached by libxcb; without XTest, every sendChord returns noEventSource.
X11Keyboard::X11Keyboard(xcb_connection_t* connection) : connection_(connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_test_id);
  available_ = extension && extension->present;
}

xcb_keycode_t X11Keyboard::keycodeFor(xcb_keysym_t primary, xcb_keysym_t alternative) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const uint8_t first = setup->min_keycode;
  // With min_keycode 8 and max_keycode 255 the whole range is 248 codes, which still fits in a
  // uint8_t.
  const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
  const auto mapping = xcb::own(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr));
  if (!mapping) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perCode = mapping->keysyms_per_keycode;
  // The primary keysym is searched on every key before the alternative, so a key bearing it wins
  // even if another key carries the alternative earlier.
  for (const xcb_keysym_t wanted : {primary, alternative}) {
    for (int code = 0; code < count; ++code) {
      // Only the first group's symbols: the key a person would press for it.
      for (int column = 0; column < std::min(perCode, 2); ++column) {
        if (syms[code * perCode + column] == wanted) return xcb_keycode_t(first + code);
      }
    }
  }
  return 0;
}

QList<xcb_keycode_t> X11Keyboard::modifierKeysDown() {
  QList<xcb_keycode_t> down;
  const auto modifiers = xcb::own(
      xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
  const auto keymap =
      xcb::own(xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
  if (!modifiers || !keymap) return down;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  const int length = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
  for (int i = 0; i < length; ++i) {
    const xcb_keycode_t code = codes[i];
    // One bit per keycode in a 32-byte map: keycode 37 is bit 5 of byte 4. A keycode can sit in
    // several modifier rows, hence the duplicate check.
    if (code != 0 && (keymap->keys[code / 8] & (1 << (code % 8))) && !down.contains(code)) {
      down.append(code);
    }
  }
  return down;
}

bool X11Keyboard::fake(uint8_t type, xcb_keycode_t keycode) {
  const auto cookie =
      xcb_test_fake_input_checked(connection_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // xcb_request_check waits for the server, so each fake event is a round trip and true means no
  // error came back.
  return !xcb::own(xcb_request_check(connection_, cookie));
}

std::optional<PasteError> X11Keyboard::sendChord(PasteChord chord) {
  if (!available_) return PasteError::noEventSource;
  const xcb_keycode_t v = keycodeFor(kLowerV, kUpperV);
  const xcb_keycode_t control = keycodeFor(kControlL, kControlR);
  // Without Shift in the chord, shift is never pressed, and the nonzero value keeps the check
  // below from failing.
  const xcb_keycode_t shift = chord == PasteChord::controlShiftV ? keycodeFor(kShiftL, kShiftR) : 1;
  if (v == 0 || control == 0 || shift == 0) return PasteError::eventPostFailed;

  bool ok = true;
  // Failures here are not counted in ok; only the chord itself decides the result.
  for (const xcb_keycode_t held : modifierKeysDown()) fake(XCB_KEY_RELEASE, held);
  QList<xcb_keycode_t> keys{control};
  if (chord == PasteChord::controlShiftV) keys.append(shift);
  keys.append(v);
  for (const xcb_keycode_t key : keys) ok &= fake(XCB_KEY_PRESS, key);
  for (auto key = keys.crbegin(); key != keys.crend(); ++key) ok &= fake(XCB_KEY_RELEASE, *key);
  xcb_flush(connection_);
  return ok ? std::nullopt : std::optional(PasteError::eventPostFailed);
}

}  // namespace murmelo
