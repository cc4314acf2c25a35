/*
 * Draws the robot look's mark: a pulsing antenna dot above a shaded rounded head with two capsule
 * eyes, the stack centred vertically in the mark. Eye height follows the level except during a
 * short blink in each 3.2 s cycle. Eye fill and glow come from the state's colours.
 */
#include "overlay/views/RobotOverlay.h"

#include "ui/Palette.h"
#include "ui/SoftShadow.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QLinearGradient>
#include <QPainter>

namespace murmelo {

using namespace LookGeometry;

namespace {
constexpr double kAntenna = 4;
constexpr double kGap = 2;
constexpr double kEyeWidth = 5;
constexpr double kEyeGap = 6;
}  // namespace

double RobotOverlay::eyeHeight(double t, double level) {
  // b is the phase within a 3.2 s cycle. The window 0.48–0.52 means t mod 3.2 between about 1.54
  // and 1.66 s, so t = 4.8 gives b = 0.5 and a height of 1.
  const double b = std::fmod(t, 3.2) / 3.2;
  if (b > 0.48 && b < 0.52) return 1;
  return loudness(level) * 10 + 8;
}

double RobotOverlay::pulse(double t) {
  // sin(5t) repeats every 2π/5, about 1.26 s, and is mapped from -1..1 to 0..1.
  return (std::sin(5 * t) + 1) / 2;
}

void RobotOverlay::paintMark(QPainter& painter, const QRectF& mark,
                             const OverlayFrame& frame) const {
  // The stack is 4 + 2 + 26 = 32, so top sits 16 above the mark's centre.
  const double stack = kAntenna + kGap + kHead.height();
  const double top = mark.center().y() - stack / 2;
  const double p = pulse(frame.timeSeconds);
  const QColor accent = LookPalette::accent(frame.state);

  const QRectF antenna = circle(QPointF(mark.center().x(), top + kAntenna / 2), kAntenna);
  painter.save();
  // Opacity runs from 0.4 to 1 and the glow from 3 to 8 with the pulse. The restore keeps that
  // opacity off the head and eyes.
  painter.setOpacity(0.6 * p + 0.4);
  glowAround(painter, antenna, accent, 5 * p + 3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  painter.drawEllipse(antenna);
  painter.restore();

  const QRectF head(mark.center().x() - kHead.width() / 2, top + kAntenna + kGap, kHead.width(),
                    kHead.height());
  QLinearGradient shade(head.topLeft(), head.bottomLeft());
  shade.setColorAt(0, Palette::robotHeadTop());
  shade.setColorAt(1, Palette::robotHeadBottom());
  painter.setBrush(shade);
  painter.setPen(QPen(Palette::white(0.12), 1));
  painter.drawRoundedRect(head, 8, 8);

  const double h = eyeHeight(frame.timeSeconds, frame.level);
  const auto [first, second] = LookPalette::gradientPair(frame.state);
  const QColor glow = Palette::withAlpha(LookPalette::stateColour(frame.state), 0.9);
  for (const double side : {-1.0, 1.0}) {
    // The left eye spans centre-8 to centre-3 and the right eye centre+3 to centre+8, leaving the
    // 6-point gap between them.
    const double x = head.center().x() + side * (kEyeGap / 2 + kEyeWidth / 2) - kEyeWidth / 2;
    const QRectF eye(x, head.center().y() - h / 2, kEyeWidth, h);
    SoftShadow{glow, 3, {0, 0}}.paint(painter, eye, std::min(eye.width(), eye.height()) / 2);
    QLinearGradient fill(eye.topLeft(), eye.bottomLeft());
    fill.setColorAt(0, first);
    fill.setColorAt(1, second);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Half the smaller side makes each eye a capsule; during the blink h is 1, so the radius is
    // 0.5.
    const double round = std::min(eye.width(), eye.height()) / 2;
    painter.drawRoundedRect(eye, round, round);
  }
}

}  // namespace murmelo
