#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace murmelo {

// A monotonic clock and single-shot timers on the main thread. The program uses Qt's
// timers; tests drive a virtual clock.
class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Monotonic time since an arbitrary origin.
  virtual std::chrono::microseconds now() const = 0;
  // Runs `action` on the main thread after `delay`, and not at all once `context` is gone.
  virtual void after(std::chrono::milliseconds delay, QObject* context,
                     std::function<void()> action) = 0;
};

}  // namespace murmelo
