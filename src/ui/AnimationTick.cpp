#include "ui/AnimationTick.h"

#include "ui/MotionPreference.h"

#include <QCoreApplication>
#include <numeric>
#include <vector>

namespace murmelo {

void AnimationTick::Subscription::reset() {
  if (tick_) tick_->unsubscribe(id_);
  tick_ = nullptr;
}

AnimationTick::AnimationTick(QObject* parent) : QObject(parent) {
  timer_.setInterval(kFrameIntervalMs);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &AnimationTick::frame);
  clock_.start();
}

AnimationTick& AnimationTick::forApplication() {
  // Kept as a child of the application object so its lifetime is the application's.
  QCoreApplication* app = QCoreApplication::instance();
  Q_ASSERT(app);
  auto* tick = app->findChild<AnimationTick*>(QStringLiteral("murmelo-animation-tick"),
                                              Qt::FindDirectChildrenOnly);
  if (!tick) {
    tick = new AnimationTick(app);
    tick->setObjectName(QStringLiteral("murmelo-animation-tick"));
  }
  return *tick;
}

AnimationTick::Subscription AnimationTick::subscribe(std::function<void()> onFrame,
                                                     FrameRate rate) {
  const int id = nextId_++;
  frames_.emplace(id, Subscriber{std::move(onFrame), static_cast<int>(rate)});
  retime();
  return Subscription(this, id);
}

bool AnimationTick::reducesMotion() {
  if (!reducesMotion_) reducesMotion_ = MotionPreference::desktopPrefersReducedMotion();
  return *reducesMotion_;
}

void AnimationTick::unsubscribe(int id) {
  frames_.erase(id);
  retime();
}

// The timer ticks once every frame that some subscriber is due: at the greatest common
// divisor of their strides, so that each one is called exactly at its own rate.
void AnimationTick::retime() {
  if (frames_.empty()) {
    timer_.stop();
    return;
  }
  int step = 0;
  for (const auto& entry : frames_) step = std::gcd(step, entry.second.stride);
  if (step != step_ || !timer_.isActive()) {
    step_ = step;
    frameCount_ -= frameCount_ % step_;  // keep every stride's calls on whole ticks
    timer_.start(kFrameIntervalMs * step_);
  }
}

void AnimationTick::frame() {
  frameCount_ += step_;
  // A frame callback may unsubscribe itself or others, so call from a copy of the ids.
  std::vector<int> ids;
  ids.reserve(frames_.size());
  for (const auto& entry : frames_) {
    if (frameCount_ % entry.second.stride == 0) ids.push_back(entry.first);
  }
  for (int id : ids) {
    auto found = frames_.find(id);
    if (found != frames_.end()) found->second.onFrame();
  }
}

}  // namespace murmelo
