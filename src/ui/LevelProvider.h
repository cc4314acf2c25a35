#pragma once

#include <functional>

namespace murmelo {

// Returns the current input level, nominally 0 to 1. Called once per drawn frame on the main
// thread, so it must be cheap; an absent provider means level 0.
using LevelProvider = std::function<float()>;

}  // namespace murmelo
