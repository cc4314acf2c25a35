#pragma once

#include "platform/keys/KeySource.h"

#include <QString>
#include <cstdint>
#include <span>

namespace murmelo {

// One key the push-to-talk key can be: the table the hotkey tab, the walkthrough, the
// overlay's keycap and every key source read.
struct HotkeyOption {
  QString id;             // as stored in the preferences: "left-option"
  QString display;        // "Left Alt"
  QString keycap;         // the key's own label, "Alt"
  int64_t keycode;        // Linux input key code
  uint64_t flagRawValue;  // modifier mask set while the key (or its twin) is down
  bool operator==(const HotkeyOption&) const = default;

  static std::span<const HotkeyOption> all();
  // The option with `id`, the first ("left-option") when none has it.
  static HotkeyOption forId(const QString& id);
};

}  // namespace murmelo
