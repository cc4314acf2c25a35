#pragma once

#include "overlay/views/MarkAndLabelLook.h"

namespace murmelo {

// A small robot head whose eyes open wider with the voice and blink every 3.2 s, under an
// antenna that pulses.
class RobotOverlay : public MarkAndLabelLook {
 public:
  static constexpr QSizeF kFrame{38, 34};
  static constexpr QSizeF kHead{34, 26};
  // 8 points at silence to 18 when loud; 1 point during the blink around 1.6 s of each 3.2 s.
  static double eyeHeight(double t, double level);
  // The antenna's pulse, 0 to 1.
  static double pulse(double t);

 protected:
  Options options() const override { return {.markSize = kFrame, .padding = 10}; }
  void paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
