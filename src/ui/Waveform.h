#pragma once

#include "ui/AnimationTick.h"
#include "ui/LevelProvider.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <vector>

namespace murmelo {

// listening: bar heights follow the level; idle: all bars low and still; breathing: a slow
// travelling swell that ignores the level.
enum class WaveformMode { listening, idle, breathing };

// A row of thin vertical bars that dance with the microphone level. The geometry and colours
// of a frame are pure functions of (time, level, mode), so tests and screenshots can ask for
// the picture at any instant; the widget only feeds them the shared animation clock.
class Waveform : public QWidget {
 public:
  struct Bar {
    QRectF rect;
    QColor top;  // the bar's gradient runs from top to bottom
    QColor bottom;
  };

  static constexpr double kBarWidth = 2;
  static constexpr double kBarPitch = 6;  // left edge to left edge

  // `still` draws the reduced-motion variant: every bar low, no glow, no animation.
  Waveform(int bars, WaveformMode mode, double height, LevelProvider levelProvider = {},
           bool still = false, QWidget* parent = nullptr);

  void setMode(WaveformMode mode);

  // The height of bar `index` at time `t` (seconds) with level `level`, on a surface `height`
  // points high.
  static double barHeight(WaveformMode mode, int index, double t, float level, double height);
  // Where bar 0 starts: the row is centred, and starts at 0 when it is wider than `width`.
  static double firstBarX(int bars, double width);
  // The gradient colours of bar `index` of `bars`.
  static QColor topColour(int index, int bars);
  static QColor bottomColour(int index, int bars);
  // Every bar of one frame in `bounds`.
  static std::vector<Bar> layout(int bars, WaveformMode mode, const QRectF& bounds, double t,
                                 float level);
  // One frame; `still` draws the reduced-motion bars.
  static void paint(QPainter& painter, const QRectF& bounds, int bars, WaveformMode mode, double t,
                    float level, bool still = false);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void followClock();

  int bars_;
  WaveformMode mode_;
  double height_;
  LevelProvider levelProvider_;
  bool still_;
  AnimationTick::Subscription frames_;
};

}  // namespace murmelo
