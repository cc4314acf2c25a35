#pragma once

#include <chrono>
#include <functional>

namespace murmelo::accountd {

// Seconds since the Unix epoch. Times travel to clients as JSON numbers in this unit.
using UnixTime = double;

// Where the service reads the time; tests pass a clock they move by hand.
using Clock = std::function<UnixTime()>;

inline UnixTime systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace murmelo::accountd
