#pragma once

#include "overlay/views/MarkAndLabelLook.h"

#include <QColor>

namespace murmelo {

// A dot sending out three rippling rings, faster when the voice is louder; the label reads
// "REC · 0:07" while listening.
class HaloOverlay : public MarkAndLabelLook {
 public:
  struct Ring {
    double diameter;
    double opacity;
    QColor colour;
  };
  // Seconds per ripple: 1.8 at silence, 0.7 at the loudest.
  static double period(double level);
  static Ring ring(int i, double t, double level, OverlayState state);

 protected:
  Options options() const override { return {.recordingLabel = true}; }
  void paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
