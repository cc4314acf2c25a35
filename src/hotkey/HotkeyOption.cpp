#include "hotkey/HotkeyOption.h"

#include <array>

namespace murmelo {

std::span<const HotkeyOption> HotkeyOption::all() {
  static const std::array<HotkeyOption, 4> table{{
      // The identifiers are those stored in the preferences; the names are the keycaps of
      // a PC keyboard.
      {QStringLiteral("left-option"), QStringLiteral("Left Alt"), QStringLiteral("Alt"),
       keycode::leftAlt, modifier::alt},
      {QStringLiteral("right-option"), QStringLiteral("Right Alt"), QStringLiteral("Alt"),
       keycode::rightAlt, modifier::alt},
      {QStringLiteral("left-command"), QStringLiteral("Left Super"), QStringLiteral("Super"),
       keycode::leftSuper, modifier::super},
      {QStringLiteral("right-command"), QStringLiteral("Right Super"), QStringLiteral("Super"),
       keycode::rightSuper, modifier::super},
  }};
  return table;
}

HotkeyOption HotkeyOption::forId(const QString& id) {
  for (const HotkeyOption& option : all()) {
    if (option.id == id) return option;
  }
  return all().front();
}

}  // namespace murmelo
