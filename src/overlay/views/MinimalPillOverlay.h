#pragma once

#include "overlay/views/OverlayLook.h"

#include <QColor>

namespace murmelo {

// A capsule with a tiny pulsing dot and "REC · 0:07".
class MinimalPillOverlay : public OverlayLook {
 public:
  static constexpr double kPadding = 12;
  static constexpr double kSpacing = 8;
  static constexpr double kDotFrame = 14;

  // 8 points at silence to 11 when loud.
  static double dotDiameter(double level);
  // A gentle pulse between 0.9 and 1 while listening; 1 otherwise.
  static double dotScale(double t, OverlayState state);
  static QColor dotColour(OverlayState state);

  void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
