/*
 * Hosts a look in a widget. rebuild() makes the look from the inputs, and frameAt() gathers
 * inputs, running time and the current level into an OverlayFrame. paintFrame() centres the 180 ×
 * 42 look and adds the live line while listening. The elapsed timer and the animation-tick
 * subscription run only between showEvent and hideEvent, and a pinned clock replaces the tick's
 * time and stops tick repaints.
 */
#include "overlay/views/RecordingOverlayView.h"

#include "overlay/ElapsedCounter.h"
#include "overlay/views/LiveLinePainter.h"
#include "overlay/views/PillOverlay.h"

#include <QPainter>

namespace murmelo {

RecordingOverlayView::RecordingOverlayView(Inputs inputs, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMinimumSize(kWidth, kHeight);
  elapsedTimer_.setInterval(ElapsedCounter::kTickMs);
  connect(&elapsedTimer_, &QTimer::timeout, this, &RecordingOverlayView::tickElapsed);
  rebuild(std::move(inputs));
}

void RecordingOverlayView::rebuild(Inputs inputs) {
  inputs_ = std::move(inputs);
  look_ = makeOverlayLook(inputs_.style);
  // makeOverlayLook returns null for a style value outside its switch, and the pill then stands
  // in.
  if (!look_) look_ = std::make_unique<PillOverlay>();
  elapsed_ = 0;
  // Restarting only an already active timer resets its phase without starting it while the widget
  // is hidden.
  if (elapsedTimer_.isActive()) elapsedTimer_.start();  // the first second starts now
  update();
}

void RecordingOverlayView::setState(OverlayState state) {
  if (inputs_.state == state) return;
  inputs_.state = state;
  update();
}

void RecordingOverlayView::setLiveLine(const LiveTranscript::Line& line) {
  if (inputs_.liveLine == line) return;
  inputs_.liveLine = line;
  update();
}

void RecordingOverlayView::tickElapsed() {
  const int next = ElapsedCounter::next(elapsed_, inputs_.state);
  if (next == elapsed_) return;
  elapsed_ = next;
  update();
}

void RecordingOverlayView::pinClock(double timeSeconds) {
  pinnedTime_ = timeSeconds;
  // Dropping the subscription stops tick repaints, and showEvent does not subscribe again while a
  // time is pinned.
  frames_.reset();
  update();
}

OverlayFrame RecordingOverlayView::frameAt(double timeSeconds) const {
  OverlayFrame frame;
  frame.timeSeconds = timeSeconds;
  frame.level = inputs_.levelProvider ? inputs_.levelProvider() : 0.0f;
  frame.state = inputs_.state;
  frame.errorMessage = inputs_.errorMessage;
  frame.elapsed = elapsed_;
  frame.keycapSymbol = inputs_.keycapSymbol;
  frame.reduceMotion = inputs_.reduceMotion;
  return frame;
}

void RecordingOverlayView::paintFrame(QPainter& painter, const QRectF& bounds,
                                      double timeSeconds) const {
  // For a widget 180 + 2 × kGlowMargin wide, the look's left edge lands exactly at kGlowMargin.
  const QRectF look(bounds.center().x() - kWidth / 2.0, bounds.center().y() - kHeight / 2.0, kWidth,
                    kHeight);
  look_->paint(painter, look, frameAt(timeSeconds));
  if (inputs_.state == OverlayState::listening) {
    LiveLinePainter::paint(painter, LiveLinePainter::band(bounds, look), inputs_.liveLine);
  }
}

void RecordingOverlayView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const double now = pinnedTime_.value_or(double(AnimationTick::forApplication().nowMs()) / 1000.0);
  paintFrame(painter, QRectF(rect()), now);
}

void RecordingOverlayView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  elapsedTimer_.start();
  if (!frames_ && !pinnedTime_) {
    frames_ = AnimationTick::forApplication().subscribe([this] { update(); }, frameRate_);
  }
}

void RecordingOverlayView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  elapsedTimer_.stop();
  frames_.reset();
}

}  // namespace murmelo
