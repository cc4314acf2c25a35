#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace murmelo {

// What the dropdown panel can ask of its host; the tray fills these in.
struct DropdownActions {
  std::function<void()> togglePause;
  std::function<void(std::optional<QString> tab)> openSettings;
  std::function<void()> openHistory;
  std::function<void()> dismiss;
};

}  // namespace murmelo
