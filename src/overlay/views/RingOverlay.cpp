/*
 * Draws the ring look's mark: a faint circular track, a three-quarter arc spun about the mark's
 * centre by the frame time with a level-dependent glow under it, and a state symbol in the middle
 * that is sized by the level.
 */
#include "overlay/views/RingOverlay.h"

#include "ui/Palette.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QConicalGradient>
#include <QPainter>

namespace murmelo {

using namespace LookGeometry;

namespace {
constexpr double kDiameter = 26;
constexpr double kLine = 2;
constexpr double kArcDegrees = 0.75 * 360;
}  // namespace

double RingOverlay::rotation(double t) {
  // fmod keeps the angle within one turn for non-negative t, so t = 2 s gives 520, which is drawn
  // as 160.
  return std::fmod(260 * t, 360.0);
}

double RingOverlay::symbolSize(double level) {
  return loudness(level) * 4 + 10;
}

Symbol RingOverlay::symbol(OverlayState state) {
  switch (state) {
    case OverlayState::pasted:
      return Symbol::checkmark;
    case OverlayState::error:
      return Symbol::exclamationmarkTriangleFill;
    default:
      return Symbol::micFill;
  }
}

void RingOverlay::paintMark(QPainter& painter, const QRectF& mark,
                            const OverlayFrame& frame) const {
  const QPointF centre = mark.center();
  // The diameter is 24, so the 2-point stroke centred on the radius-12 circle reaches out to
  // radius 13, half of kDiameter.
  const QRectF track = circle(centre, kDiameter - kLine);  // the stroke centred on the edge
  painter.setPen(QPen(Palette::white(0.09), kLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(track);

  const QColor colour = LookPalette::stateColour(frame.state);
  const auto [first, second] = LookPalette::gradientPair(frame.state);
  painter.save();
  painter.translate(centre);
  // Translating first makes the rotation pivot on the centre. The save/restore keeps the rotation
  // off the symbol drawn afterwards.
  painter.rotate(rotation(frame.timeSeconds));
  // The arc starts at 0° (three o'clock) and runs clockwise for three quarters; the gradient
  // follows it from its head colour to a faded tail.
  QConicalGradient sweep(QPointF(0, 0), 0);
  sweep.setColorAt(0, Palette::withAlpha(first, 0));
  sweep.setColorAt(0.25, first);
  sweep.setColorAt(0.625, second);
  sweep.setColorAt(1, first);
  const QRectF arc = track.translated(-centre);
  const double glow = 8 * frame.level + 4;
  // At silence glow is 4. Pass 3 then strokes about 6 points wide at alpha near 0.08, and pass 1
  // about 3.3 wide at near 0.23. The widest is drawn first, so the brighter strokes lie on top.
  for (int pass = 3; pass >= 1; --pass) {  // the glow: wider, fainter strokes under the arc
    painter.setPen(QPen(Palette::withAlpha(colour, 0.7 / (pass * 3)), kLine + pass * glow / 3,
                        Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree, and a negative span runs clockwise: -270 × 16 =
    // -4320.
    painter.drawArc(arc, 0, int(-kArcDegrees * 16));
  }
  painter.setPen(QPen(QBrush(sweep), kLine, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(arc, 0, int(-kArcDegrees * 16));
  painter.restore();

  const double size = symbolSize(frame.level);
  paintSymbol(painter, symbol(frame.state), circle(centre, size), colour);
}

}  // namespace murmelo
