/*
 * Follows a probe with one QTimer: start() asks at once and arms the timer only on a no, check()
 * stops the timer at the first yes, and retryLater() resumes the watch at a doubled interval.
 */
#include "hotkey/KeyAvailability.h"

#include <algorithm>

namespace murmelo {

KeyAvailability::KeyAvailability(Probe probe, std::chrono::milliseconds interval,
                                 QObject* parent)
    : QObject(parent), probe_(std::move(probe)), interval_(interval) {
  timer_.setInterval(interval_);
  connect(&timer_, &QTimer::timeout, this, &KeyAvailability::check);
}

void KeyAvailability::start() {
  timer_.stop();
  // Undoes any slowing left by retryLater, so each new watch begins at the base interval.
  timer_.setInterval(interval_);
  if (probe_()) {
    emit available();
    return;
  }
  emit unavailable();
  timer_.start();
}

void KeyAvailability::retryLater() {
  // From 500 ms the waits run 1, 2, 4, 8 and 16 s, then stay at 30 s.
  timer_.start(std::min(timer_.intervalAsDuration() * 2, kLongestInterval));
}

void KeyAvailability::stop() {
  timer_.stop();
}

void KeyAvailability::check() {
  if (!probe_()) return;
  // Asked again only if the key is refused after all (retryLater).
  timer_.stop();
  emit available();
}

}  // namespace murmelo
