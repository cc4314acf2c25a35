#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// The label of the push-to-talk key named by `keyID` (the hotkey preference), "Alt" or
// "Super"; the first option's when no option has that id.
QString keycapSymbol(const std::optional<QString>& keyID);

}  // namespace murmelo
