#pragma once

#include "overlay/views/MarkAndLabelLook.h"

#include <QPointF>

namespace murmelo {

// A soft sphere of four coloured blobs that turn once every 4 s and swell with the voice.
class IridescentSphereOverlay : public MarkAndLabelLook {
 public:
  // Where blob i (0 to 3) is centred on a surface of `size` at time t.
  static QPointF blobCentre(int i, double t, const QSizeF& size);
  // 0.95 at silence to 1.13 when loud.
  static double scale(double level);

 protected:
  Options options() const override { return {.elapsedText = true}; }
  void paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const override;
};

}  // namespace murmelo
