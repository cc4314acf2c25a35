#pragma once

#include "core/Scheduler.h"

#include <QElapsedTimer>

namespace murmelo {

// The scheduler of the running program: the steady clock and precise Qt timers.
class QtScheduler : public Scheduler {
 public:
  QtScheduler() { origin_.start(); }

  std::chrono::microseconds now() const override;
  void after(std::chrono::milliseconds delay, QObject* context,
             std::function<void()> action) override;

 private:
  QElapsedTimer origin_;
};

}  // namespace murmelo
