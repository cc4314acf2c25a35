/*
 * Paints the halo's mark. Three rings expand from the centre on one shared cycle, each a third of
 * a cycle apart. The dot goes on top, with a glow and a diagonal gradient. ring() depends only on
 * its arguments, so each ring's size, fade and colour follow from time, level and state.
 */
#include "overlay/views/HaloOverlay.h"

#include "ui/Palette.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QLinearGradient>
#include <QPainter>

namespace murmelo {

using namespace LookGeometry;

double HaloOverlay::period(double level) {
  // Falls linearly with level and reaches the 0.7 floor at level 1 (1.8 − 1.1); louder input stays
  // at 0.7.
  return std::max(1.8 - 1.1 * level, 0.7);
}

HaloOverlay::Ring HaloOverlay::ring(int i, double t, double level, OverlayState state) {
  // For non-negative time f lies in [0, 1). At t = 0 ring 1 is already at f = 0.33 and ring 2 at
  // 0.66, which spreads the three out.
  const double f = frac(0.33 * i + t / period(level));
  QColor colour;
  switch (state) {
    case OverlayState::pasted:
      colour = Palette::green();
      break;
    case OverlayState::error:
      colour = Palette::red();
      break;
    default:
      colour = i == 0 ? Palette::pink() : i == 1 ? Palette::violet() : Palette::violetLight();
  }
  // Grows from 10 to 32 points across a cycle while fading from 0.8 to 0. At f = 0.5 a ring is 21
  // points across at opacity 0.4.
  return {10 + 22 * f, (1 - f) * 0.8, colour};
}

void HaloOverlay::paintMark(QPainter& painter, const QRectF& mark,
                            const OverlayFrame& frame) const {
  const QPointF centre = mark.center();
  for (int i = 0; i < 3; ++i) {
    const Ring r = ring(i, frame.timeSeconds, frame.level, frame.state);
    strokeInside(painter, circle(centre, r.diameter), 1, Palette::withAlpha(r.colour, r.opacity));
  }
  const QRectF dot = circle(centre, 8);
  // The glow reaches 4 points at silence and 12 at level 1.
  glowAround(painter, dot, LookPalette::accent(frame.state), 8 * frame.level + 4);
  const auto [first, second] = LookPalette::gradientPair(frame.state);
  QLinearGradient fill(dot.topLeft(), dot.bottomRight());
  fill.setColorAt(0, first);
  fill.setColorAt(1, second);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(dot);
}

}  // namespace murmelo
