#pragma once

#include "overlay/views/MarkAndLabelLook.h"

namespace murmelo {

// A glowing sphere that breathes with the voice, with two ripples growing out of it.
class OrbOverlay : public MarkAndLabelLook {
 public:
  struct Ring {
    double diameter;
    double opacity;
  };
  // Ring i (0 or 1) at time t: grows from 26 to 48 points and fades once every 1/0.7 s.
  static Ring ring(int i, double t);
  // The core's scale: 0.85 at silence up to 1.21 (3.5 × level capped at 1.2).
  static double coreScale(double level);

 protected:
  Options options() const override { return {.elapsedText = true}; }
  void paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
