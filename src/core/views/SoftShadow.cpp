#include "core/views/SoftShadow.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace murmelo {

void SoftShadow::paint(QPainter& painter, const QRectF& shape, double cornerRadius) const {
  if (radius <= 0 || colour.alphaF() <= 0) return;
  // One ring per two points of blur; each ring adds the same share of the colour, so the
  // stack is densest at the edge and fades to nothing at `radius` beyond it.
  const int rings = std::clamp(int(std::ceil(radius / 2)), 3, 12);
  const double share = 1 - std::pow(1 - colour.alphaF(), 1.0 / rings);
  QColor ring = colour;
  ring.setAlphaF(float(share));

  QPainterPath outside;
  outside.setFillRule(Qt::OddEvenFill);
  const double reach = radius + std::abs(offset.x()) + std::abs(offset.y()) + 1;
  outside.addRect(shape.adjusted(-reach, -reach, reach, reach));
  outside.addRoundedRect(shape, cornerRadius, cornerRadius);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(outside, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  const QRectF moved = shape.translated(offset);
  for (int i = 1; i <= rings; ++i) {
    // Rings spread from half the radius inside the edge to the full radius outside it.
    const double spread = radius * (double(i) / rings * 1.5 - 0.5);
    const QRectF grown = moved.adjusted(-spread, -spread, spread, spread);
    if (grown.width() <= 0 || grown.height() <= 0) continue;
    const double corner = std::clamp(cornerRadius + spread, 0.0,
                                     std::min(grown.width(), grown.height()) / 2);
    painter.drawRoundedRect(grown, corner, corner);
  }
  painter.restore();
}

}  // namespace murmelo
