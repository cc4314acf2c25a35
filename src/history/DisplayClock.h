#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace murmelo {

// The moment and the time zone that relative display texts ("today", "yesterday", ...) are
// computed against. Views use `current()`; tests pass fixed values so results are exact.
struct DisplayClock {
  QDateTime now;
  QTimeZone timeZone;

  static DisplayClock current();
};

}  // namespace murmelo
