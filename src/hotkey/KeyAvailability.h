#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace murmelo {

// Whether some path of this session sees the push-to-talk key go down and up, followed while
// none does. The probe is asked on the main thread, so it must be cheap; while it says no, it
// is asked again every `interval`, and `available()` is emitted once when it says yes. A path
// that answered the probe but then refused the key is asked again less and less often
// (retryLater), rather than left a dead key until a restart.
class KeyAvailability : public QObject {
  Q_OBJECT
 public:
  using Probe = std::function<bool()>;
  static constexpr std::chrono::milliseconds kInterval{500};
  static constexpr std::chrono::milliseconds kLongestInterval{30000};

  explicit KeyAvailability(Probe probe, std::chrono::milliseconds interval = kInterval,
                           QObject* parent = nullptr);

  // Asks the probe now: available() at once when it says yes, else unavailable() and the
  // watch begins.
  void start();
  // The key was refused after all: the watch goes on at twice its interval, up to the longest.
  void retryLater();
  // The key is installed: nothing more to watch.
  void stop();
  bool isWatching() const { return timer_.isActive(); }
  std::chrono::milliseconds currentInterval() const { return timer_.intervalAsDuration(); }

 signals:
  void available();
  void unavailable();

 private:
  void check();

  Probe probe_;
  std::chrono::milliseconds interval_;
  QTimer timer_;
};

}  // namespace murmelo
