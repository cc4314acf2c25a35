/*
 * Uses a QElapsedTimer, started at construction, as the clock, and precise Qt single-shot timers
 * for delayed actions.
 */
#include "core/QtScheduler.h"

#include <QTimer>

namespace murmelo {

std::chrono::microseconds QtScheduler::now() const {
  // Nanoseconds, truncated to whole microseconds.
  return std::chrono::microseconds(origin_.nsecsElapsed() / 1000);
}

void QtScheduler::after(std::chrono::milliseconds delay, QObject* context,
                        std::function<void()> action) {
  QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(action));
}

}  // namespace murmelo
