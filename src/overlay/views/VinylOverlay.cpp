/*
 * Draws the vinyl look's mark about the mark centre, rotated by time and scaled slightly by level.
 * The mark is a dark disc with two grooves, an accent ring and a glowing gradient spindle. Every
 * circle looks the same at any angle; the spindle's diagonal gradient is what shows the spin.
 */
#include "overlay/views/VinylOverlay.h"

#include "ui/Palette.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QLinearGradient>
#include <QPainter>

namespace murmelo {

using namespace LookGeometry;

double VinylOverlay::rotation(double t) {
  // The record turns 140° a second, kept within one turn: t = 3 gives 420, which is drawn as 60.
  return std::fmod(140 * t, 360.0);
}

double VinylOverlay::scale(double level) {
  return loudness(level) * 0.1 + 0.95;
}

void VinylOverlay::paintMark(QPainter& painter, const QRectF& mark,
                             const OverlayFrame& frame) const {
  // After translate, rotate and scale, everything below is drawn about (0,0), the mark's centre.
  painter.translate(mark.center());
  painter.rotate(rotation(frame.timeSeconds));
  const double s = scale(frame.level);
  painter.scale(s, s);
  const QPointF centre(0, 0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::vinyl());
  painter.drawEllipse(circle(centre, 26));
  painter.setBrush(Qt::NoBrush);
  for (const double groove : {22.0, 16.0}) {
    painter.setPen(QPen(Palette::white(0.05), 0.5));
    painter.drawEllipse(circle(centre, groove));
  }
  painter.setPen(QPen(Palette::withAlpha(LookPalette::accent(frame.state), 0.7), 1.5));
  painter.drawEllipse(circle(centre, 12));

  const QRectF spindle = circle(centre, 5);
  glowAround(painter, spindle, LookPalette::stateColour(frame.state), 4);
  const auto [first, second] = LookPalette::gradientPair(frame.state);
  QLinearGradient fill(spindle.topLeft(), spindle.bottomRight());
  fill.setColorAt(0, first);
  fill.setColorAt(1, second);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(spindle);
}

}  // namespace murmelo
