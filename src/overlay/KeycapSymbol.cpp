#include "overlay/KeycapSymbol.h"

#include "capture/HotkeyManager.h"

namespace murmelo {

QString keycapSymbol(const std::optional<QString>& keyID) {
  const QString id = keyID.value_or(QStringLiteral("left-option"));
  for (const HotkeyManager::Option& option : HotkeyManager::options()) {
    if (option.id == id) return option.display.section(QLatin1Char(' '), 0, 0);
  }
  return QStringLiteral("⌥");
}

}  // namespace murmelo
