#pragma once

#include <QColor>
#include <QRectF>
#include <cmath>

class QPainter;

namespace murmelo::LookGeometry {

// x minus its integer part toward zero: frac(2.7) = 0.7.
inline double frac(double x) {
  return x - std::trunc(x);
}
// 3.5 × level, the looks' usual loudness, capped at `cap`.
inline double loudness(double level, double cap = 1.0) {
  return std::min(3.5 * level, cap);
}

// A circle of `diameter` centred on `centre`.
inline QRectF circle(const QPointF& centre, double diameter) {
  return {centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter};
}

// A ring stroked inside the circle's edge.
void strokeInside(QPainter& painter, const QRectF& circle, double width, const QColor& colour);
// A soft glow of `radius` around a circle, in `colour`.
void glowAround(QPainter& painter, const QRectF& circle, const QColor& colour, double radius);

}  // namespace murmelo::LookGeometry
