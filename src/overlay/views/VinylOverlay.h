#pragma once

#include "overlay/views/MarkAndLabelLook.h"

namespace murmelo {

// A small record spinning clockwise, its label edge in the accent colour.
class VinylOverlay : public MarkAndLabelLook {
 public:
  // Degrees clockwise: 140 a second.
  static double rotation(double t);
  // 0.95 at silence to 1.05 when loud.
  static double scale(double level);

 protected:
  Options options() const override { return {.elapsedText = true}; }
  void paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
