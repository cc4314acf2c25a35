/*
 * Captures the current UTC instant together with the system's time zone.
 */
#include "history/DisplayClock.h"

namespace murmelo {

DisplayClock DisplayClock::current() {
  return DisplayClock{QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone()};
}

}  // namespace murmelo
