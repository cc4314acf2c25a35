/*
 * Draws the orb's mark. Two rings widen and fade on staggered cycles. Then a glowing core, sized
 * by the voice level, is filled with a radial gradient in the state's colours.
 */
#include "overlay/views/OrbOverlay.h"

#include "ui/Palette.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QPainter>
#include <QRadialGradient>

namespace murmelo {

using namespace LookGeometry;

OrbOverlay::Ring OrbOverlay::ring(int i, double t) {
  // The 0.5 × i term puts ring 1 half a cycle apart from ring 0. At f = 0.5 a ring is 26 + 11 = 37
  // points wide at opacity 0.325.
  const double f = frac(0.5 * i + 0.7 * t);
  return {26 + 22 * f, (1 - f) * 0.65};
}

double OrbOverlay::coreScale(double level) {
  return loudness(level, 1.2) * 0.3 + 0.85;
}

void OrbOverlay::paintMark(QPainter& painter, const QRectF& mark, const OverlayFrame& frame) const {
  const QPointF centre = mark.center();
  const QColor colour = LookPalette::stateColour(frame.state);
  for (int i = 0; i < 2; ++i) {
    const Ring r = ring(i, frame.timeSeconds);
    strokeInside(painter, circle(centre, r.diameter), 1, Palette::withAlpha(colour, r.opacity));
  }
  const double scale = coreScale(frame.level);
  const QRectF core = circle(centre, 20 * scale);
  glowAround(painter, core, Palette::withAlpha(colour, 0.9), 12 * frame.level + 4);
  const auto [first, second] = LookPalette::gradientPair(frame.state);
  // The gradient's focus sits up and to the left of the core's centre, where the highlight colour
  // shows.
  QRadialGradient fill(core.left() + 0.35 * core.width(), core.top() + 0.3 * core.height(),
                       16 * scale);
  fill.setColorAt(0, Palette::orbHighlight());
  fill.setColorAt(1.0 / 3, first);
  fill.setColorAt(2.0 / 3, second);
  fill.setColorAt(1, Palette::orbDepth());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(core);
}

}  // namespace murmelo
