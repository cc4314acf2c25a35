/*
 * Maps the hotkey preference to its option's keycap label. An unset preference is treated as
 * left-option, and an unknown id falls back to the first option.
 */
#include "overlay/KeycapSymbol.h"

#include "hotkey/HotkeyManager.h"

namespace murmelo {

QString keycapSymbol(const std::optional<QString>& keyID) {
  const QString id = keyID.value_or(QStringLiteral("left-option"));
  for (const HotkeyManager::Option& option : HotkeyManager::options()) {
    if (option.id == id) return option.keycap;
  }
  return HotkeyManager::options().front().keycap;
}

}  // namespace murmelo
