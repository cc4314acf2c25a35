#pragma once

#include "dictation/LiveTranscript.h"
#include "ui/AnimationTick.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/OverlayLook.h"

#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace murmelo {

// The recording overlay: draws the chosen look of the dictation's phase, 180 × 42, centred in
// the widget; a widget larger by kGlowMargin on every side shows the look's shadow and glow.
// It owns the look's running time and repaints on the shared animation tick, both only while
// it is on screen: nothing ticks while the overlay is hidden.
class RecordingOverlayView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 180;
  static constexpr int kHeight = 42;
  static constexpr int kGlowMargin = int(CompactChrome::kMaxGlowReach);

  struct Inputs {
    OverlayState state = OverlayState::listening;
    QString errorMessage;
    LevelProvider levelProvider;  // absent means level 0
    OverlayStyle style = OverlayStyle::pill;
    QString keycapSymbol = QStringLiteral("Alt");
    bool reduceMotion = false;
    // The words heard so far, drawn below the capsule while listening where the widget's
    // margin leaves room for them.
    LiveTranscript::Line liveLine;
  };

  explicit RecordingOverlayView(Inputs inputs, QWidget* parent = nullptr);

  // Builds the look anew from `inputs`, as the host does at every change of the dictation's
  // state, visibility or message: the running time starts again at 0:00.
  void rebuild(Inputs inputs);
  // The state alone, kept in step with its source; the running time carries on.
  void setState(OverlayState state);
  // The live line alone; the look and its running time carry on.
  void setLiveLine(const LiveTranscript::Line& line);

  const Inputs& inputs() const { return inputs_; }
  int elapsed() const { return elapsed_; }
  bool isTicking() const { return elapsedTimer_.isActive() || bool(frames_); }
  // The frame drawn at `timeSeconds`.
  OverlayFrame frameAt(double timeSeconds) const;
  // How often the look is redrawn while on screen; the overlay itself takes every frame.
  void setFrameRate(AnimationTick::FrameRate rate) { frameRate_ = rate; }
  // Pins the animation clock at `timeSeconds`, for a still picture that is the same every
  // time; nothing repaints on the tick afterwards.
  void pinClock(double timeSeconds);
  // Draws the frame at `timeSeconds` with the look centred in `bounds`.
  void paintFrame(QPainter& painter, const QRectF& bounds, double timeSeconds) const;

  QSize sizeHint() const override { return {kWidth, kHeight}; }

 public slots:
  // One second of running time (the timer's tick).
  void tickElapsed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Inputs inputs_;
  std::unique_ptr<OverlayLook> look_;
  int elapsed_ = 0;
  std::optional<double> pinnedTime_;
  QTimer elapsedTimer_;
  AnimationTick::Subscription frames_;
  AnimationTick::FrameRate frameRate_ = AnimationTick::FrameRate::full;
};

}  // namespace murmelo
