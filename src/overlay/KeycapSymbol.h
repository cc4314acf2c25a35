#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// The symbol of the push-to-talk key named by `keyID` (the hotkey preference): the part of
// the option's display before its first space, "⌥" when no option has that id.
QString keycapSymbol(const std::optional<QString>& keyID);

}  // namespace murmelo
