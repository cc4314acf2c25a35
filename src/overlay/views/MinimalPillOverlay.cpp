/*
 * Paints the minimal pill look directly rather than through the mark-and-label layout. It draws a
 * full-capsule chrome, a pulsing dot centred in a fixed 14-point frame at the left, and the
 * recording label after it. The dot's size combines loudness with a time-based pulse. The glow
 * around the dot widens with level.
 */
#include "overlay/views/MinimalPillOverlay.h"

#include "ui/Palette.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"
#include "overlay/views/MarkAndLabelLook.h"

#include <QPainter>

namespace murmelo {

double MinimalPillOverlay::dotDiameter(double level) {
  // Stops growing at 11 once level reaches about 0.286, since loudness caps at 1.
  return LookGeometry::loudness(level) * 3 + 8;
}

double MinimalPillOverlay::dotScale(double t, OverlayState state) {
  if (state != OverlayState::listening) return 1;
  // Maps sin's −1 to 1 onto 0.9 to 1, one pulse every π/2 seconds (about 1.57 s).
  return (std::sin(4 * t) + 1) / 2 * 0.1 + 0.9;
}

QColor MinimalPillOverlay::dotColour(OverlayState state) {
  switch (state) {
    case OverlayState::listening:
      return Palette::pink();
    case OverlayState::transcribing:
      return Palette::violetLight();
    case OverlayState::pasted:
      return Palette::green();
    case OverlayState::error:
      return Palette::red();
  }
  return Palette::pink();
}

void MinimalPillOverlay::paint(QPainter& painter, const QRectF& bounds,
                               const OverlayFrame& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  CompactChrome::paint(painter, bounds, CompactChrome::kCapsuleRadius, frame.state, frame.level);
  const QRectF row = bounds.adjusted(kPadding, 0, -kPadding, 0);
  // Centring the dot in a fixed frame keeps the label still while the dot grows and pulses.
  const QPointF centre(row.left() + kDotFrame / 2, row.center().y());
  // At silence while listening, the dot swings between 7.2 and 8 points across.
  const double diameter = dotDiameter(frame.level) * dotScale(frame.timeSeconds, frame.state);
  const QRectF dot = LookGeometry::circle(centre, diameter);
  const QColor colour = dotColour(frame.state);
  // The glow reaches 6 points at silence and 12 at level 1.
  LookGeometry::glowAround(painter, dot, colour, 6 * frame.level + 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(dot);
  // The label starts 34 points in from the bounds' left edge: 12 padding + 14 dot frame + 8
  // spacing.
  const double labelLeft = row.left() + kDotFrame + kSpacing;
  drawLookCaption(painter, QRectF(labelLeft, row.top(), row.right() - labelLeft, row.height()),
                  LookPalette::recordingLabel(frame.state, frame.errorMessage, frame.elapsed),
                  LookPalette::labelColour(frame.state));
  painter.restore();
}

}  // namespace murmelo
