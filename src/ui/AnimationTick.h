#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace murmelo {

// The one frame timer behind every animated view. A view subscribes while it is on screen and
// repaints on each frame, reading the time from `nowMs()`; the timer runs only while someone
// is subscribed, so nothing ticks while no animation is visible.
class AnimationTick : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFrameIntervalMs = 16;

  // How often a subscriber wants its frames: the value is the number of 16 ms frames between
  // calls. Small views whose motion is slow (the settings previews, ten at once) take half
  // the rate; the timer then runs only as fast as the fastest subscriber needs.
  enum class FrameRate { full = 1, half = 2 };

  // Dropping the subscription unsubscribes; it may outlive the tick.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription() { reset(); }
    void reset();
    explicit operator bool() const { return tick_ != nullptr; }

   private:
    friend class AnimationTick;
    Subscription(AnimationTick* tick, int id) : tick_(tick), id_(id) {}
    QPointer<AnimationTick> tick_;
    int id_ = 0;
  };

  explicit AnimationTick(QObject* parent = nullptr);

  // The tick of the running application, created on first use and owned by it.
  static AnimationTick& forApplication();

  [[nodiscard]] Subscription subscribe(std::function<void()> onFrame,
                                       FrameRate rate = FrameRate::full);

  // Milliseconds on a monotonic clock since the tick was created.
  qint64 nowMs() const { return clock_.elapsed(); }
  bool isRunning() const { return timer_.isActive(); }
  // Milliseconds between the timer's ticks for the subscribers of the moment.
  int frameIntervalMs() const { return timer_.interval(); }

  // Whether animated views should keep still, as the desktop asks; read from the desktop
  // once, on first use. Tests and pictures set it.
  bool reducesMotion();
  void setReducesMotion(bool reduce) { reducesMotion_ = reduce; }
  int subscriberCount() const { return int(frames_.size()); }

 public slots:
  // One tick of the timer: calls every subscriber whose frame is due.
  void frame();

 private:
  struct Subscriber {
    std::function<void()> onFrame;
    int stride = 1;  // 16 ms frames between calls
  };

  void unsubscribe(int id);
  void retime();

  QTimer timer_;
  QElapsedTimer clock_;
  std::map<int, Subscriber> frames_;
  int nextId_ = 1;
  int step_ = 1;              // 16 ms frames per tick of the timer
  long long frameCount_ = 0;  // 16 ms frames since the tick was created
  std::optional<bool> reducesMotion_;
};

}  // namespace murmelo
