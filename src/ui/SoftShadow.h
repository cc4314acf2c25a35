#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace murmelo {

// A blurred shadow or glow around a rounded rectangle, the way the designs describe them
// (colour, blur radius, offset). Drawn as stacked rings that fade outwards, so it costs a few
// fills rather than an image blur per frame. The shape's own area is left untouched: a
// translucent fill drawn on top keeps its colour.
struct SoftShadow {
  QColor colour;
  double radius = 0;
  QPointF offset;

  void paint(QPainter& painter, const QRectF& shape, double cornerRadius) const;

  // The same shadow, drawn once into an image and then copied, for shadows redrawn on every
  // frame around a shape of a fixed size (a look's frame, a key). The reach is rounded to a
  // quarter point so that a glow following the input level comes back to the same few
  // images; a shape whose size changes every frame should use paint() instead.
  void paintCached(QPainter& painter, const QRectF& shape, double cornerRadius) const;
};

}  // namespace murmelo
