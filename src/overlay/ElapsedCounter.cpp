/*
 * Steps the listening time by whole seconds and formats it as m:ss; every other state holds the
 * count unchanged.
 */
#include "overlay/ElapsedCounter.h"

namespace murmelo {

int ElapsedCounter::next(int elapsed, OverlayState state) {
  if (state != OverlayState::listening) return elapsed;
  // Wraps at 600 seconds, so the tick after 599 (9:59) gives 0 (0:00).
  return (elapsed + 1) % kWrapSeconds;
}

QString ElapsedCounter::text(int elapsed) {
  return QString::asprintf("%d:%02d", elapsed / 60, elapsed % 60);
}

}  // namespace murmelo
