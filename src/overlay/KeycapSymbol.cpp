#include "overlay/KeycapSymbol.h"

#include "hotkey/HotkeyOption.h"

namespace murmelo {

QString keycapSymbol(const std::optional<QString>& keyID) {
  const QString id = keyID.value_or(QStringLiteral("left-option"));
  for (const HotkeyOption& option : HotkeyOption::all()) {
    if (option.id == id) return option.keycap;
  }
  return HotkeyOption::all().front().keycap;
}

}  // namespace murmelo
