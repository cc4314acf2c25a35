/*
 * Holds two circle primitives the looks share: a stroke kept inside a circle's edge, and a soft
 * glow around a circle.
 */
#include "overlay/views/LookGeometry.h"

#include "ui/SoftShadow.h"

#include <QPainter>

namespace murmelo::LookGeometry {

void strokeInside(QPainter& painter, const QRectF& circle, double width, const QColor& colour) {
  painter.setPen(QPen(colour, width));
  painter.setBrush(Qt::NoBrush);
  // A pen straddles its path, so insetting by half the width keeps, say, a 2-point ring wholly
  // inside the circle.
  const double inset = width / 2;
  painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
}

void glowAround(QPainter& painter, const QRectF& circle, const QColor& colour, double radius) {
  // The corner radius is half the width, which makes the shadow round for a square rect.
  SoftShadow{colour, radius, {0, 0}}.paint(painter, circle, circle.width() / 2);
}

}  // namespace murmelo::LookGeometry
