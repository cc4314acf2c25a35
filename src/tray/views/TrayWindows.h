#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace murmelo {

// The windows the tray's menu and panel open. The program fills these in from its window
// controller, so the tray never depends on the code that owns the windows.
struct TrayWindows {
  std::function<void(std::optional<QString> tab)> showSettings;
  std::function<void()> showHistory;
  std::function<void()> showOnboarding;
  std::function<void()> showOverlay;
  std::function<void()> cycleOverlayState;
};

}  // namespace murmelo
