#pragma once

#include <QRectF>

class QPainter;

namespace murmelo {

// The indeterminate sweep shown while transcribing: a 3-point track with a violet → pink →
// violet band that crosses it from left to right once per period.
class ProgressBar {
 public:
  static constexpr double kHeight = 6;
  static constexpr double kTrackHeight = 3;
  static constexpr double kPeriodSeconds = 1.2;

  // How far the band is shifted at time `t` on a bar `width` wide: from −width to +width
  // over each period.
  static double bandOffset(double t, double width);
  // The track inside a bar drawn in `bounds` (its height is kHeight).
  static QRectF track(const QRectF& bounds);
  static void paint(QPainter& painter, const QRectF& bounds, double t);
};

}  // namespace murmelo
