#pragma once

#include "ui/Symbols.h"
#include "overlay/views/MarkAndLabelLook.h"

namespace murmelo {

// A three-quarter arc spinning clockwise round a microphone (a check when pasted, a warning
// on error).
class RingOverlay : public MarkAndLabelLook {
 public:
  // The arc's rotation in degrees, clockwise: 260 a second.
  static double rotation(double t);
  // The symbol's size: 10 points at silence to 14 when loud.
  static double symbolSize(double level);
  static Symbol symbol(OverlayState state);

 protected:
  Options options() const override { return {}; }
  void paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
