/*
 * Paints the neural-mesh look: seven nodes linked by lines, and a badge at the right. Each node
 * has a fixed pseudo-random home point, swing and phase, and oscillates on a sine of time. The
 * node table is generated once from a fixed seed, so the layout is the same on every run.
 * position() centres the kFieldWidth by kFieldHeight field in the bounds and scales each swing
 * with level. Links fade with distance. Nodes and links are drawn in a frame translated to the
 * bounds' top-left, which is restored before the badge.
 */
#include "overlay/views/NeuralMeshOverlay.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "overlay/ElapsedCounter.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QRadialGradient>
#include <numbers>

namespace murmelo {

namespace {

constexpr double kBadgeInset = 10;

std::array<NeuralMeshOverlay::Node, 7> makeNodes() {
  // A fixed seed, so the sequence of draws, and with it the mesh, repeats on every launch.
  uint64_t state = 17;
  const auto draw = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;  // wraps modulo 2^64
    // Scales the top 32 bits of the state into [0, 1].
    return double(state >> 32) / 4294967295.0;
  };
  std::array<NeuralMeshOverlay::Node, 7> nodes{};
  for (auto& node : nodes) {
    // Homes span x 8–132 and y 4–22; swings span ±9 horizontally and ±5 vertically, with random
    // signs.
    node.x = 8 + 124 * draw();
    node.y = 4 + 18 * draw();
    node.vx = 18 * (draw() - 0.5);
    node.vy = 10 * (draw() - 0.5);
    node.phase = 2 * std::numbers::pi * draw();
  }
  return nodes;
}

}  // namespace

const std::array<NeuralMeshOverlay::Node, 7>& NeuralMeshOverlay::nodes() {
  // Built on first use and shared by every call.
  static const std::array<Node, 7> table = makeNodes();
  return table;
}

QPointF NeuralMeshOverlay::position(int k, double t, double level, const QSizeF& size) {
  const Node& node = nodes()[size_t(k)];
  // Every node swings at the same 1.4 rad/s, offset by its own phase, back and forth along a fixed
  // line through its home.
  const double s = std::sin(node.phase + 1.4 * t);
  // Offsets that centre the field in `size`; bounds smaller than the field give negative offsets.
  const double ox = (size.width() - kFieldWidth) / 2;
  const double oy = (size.height() - kFieldHeight) / 2;
  // The horizontal swing runs from 0.6× at silence to 1.8× at level 1, the vertical from 0.5× to
  // 1.5×.
  return {node.x + node.vx * s * (1.2 * level + 0.6) + ox,
          node.y + node.vy * s * (level + 0.5) + oy};
}

double NeuralMeshOverlay::linkOpacity(double distance, double level) {
  // At or beyond kLinkReach there is no link. Inside it, opacity falls linearly to 0 at the reach,
  // scaled from 0.35 at silence to 0.95 at level 1.
  if (distance >= kLinkReach) return 0;
  return (1 - distance / kLinkReach) * (0.6 * level + 0.35);
}

void NeuralMeshOverlay::paint(QPainter& painter, const QRectF& bounds,
                              const OverlayFrame& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  CompactChrome::paint(painter, bounds, CompactChrome::kCornerRadius, frame.state, frame.level);
  painter.save();
  painter.translate(bounds.topLeft());
  const QColor colour = LookPalette::stateColour(frame.state);
  std::array<QPointF, 7> at{};
  for (int k = 0; k < 7; ++k)
    at[size_t(k)] = position(k, frame.timeSeconds, frame.level, bounds.size());
  // Visits each unordered pair once, which is 21 pairs for seven nodes.
  for (size_t a = 0; a < at.size(); ++a) {
    for (size_t b = a + 1; b < at.size(); ++b) {
      const double opacity = linkOpacity(QLineF(at[a], at[b]).length(), frame.level);
      // Links with zero opacity are skipped rather than drawn invisible.
      if (opacity <= 0) continue;
      painter.setPen(QPen(Palette::withAlpha(colour, opacity), 1));
      painter.drawLine(at[a], at[b]);
    }
  }
  const double r = nodeRadius(frame.level);
  painter.setPen(Qt::NoPen);
  for (const QPointF& p : at) {
    // The gradient reaches 3.5 r and the ellipse of diameter 7 r spans exactly that; the solid
    // core on top is 2 r across.
    QRadialGradient glow(p, 3.5 * r);
    glow.setColorAt(0, Palette::withAlpha(Palette::meshNode(), 0.85));
    glow.setColorAt(0.5, Palette::withAlpha(colour, 0.4));
    glow.setColorAt(1, Palette::withAlpha(colour, 0));
    painter.setBrush(glow);
    painter.drawEllipse(LookGeometry::circle(p, 7 * r));
    painter.setBrush(Palette::meshNode());
    painter.drawEllipse(LookGeometry::circle(p, 2 * r));
  }
  painter.restore();
  // Drawn after the restore, so the badge works in bounds coordinates rather than the translated
  // frame.
  paintBadge(painter, bounds, frame);
  painter.restore();
}

void NeuralMeshOverlay::paintBadge(QPainter& painter, const QRectF& bounds,
                                   const OverlayFrame& frame) {
  const bool listening = frame.state == OverlayState::listening;
  // While listening the badge shows only the time; in other states it shows the standard label.
  const QString text = listening ? ElapsedCounter::text(frame.elapsed)
                                 : LookPalette::standardLabel(frame.state, frame.errorMessage);
  const QFont font = Typography::monoCaption();
  const QFontMetricsF metrics(font);
  // Leaves the 10-point inset on both sides plus the badge's own 10 points of horizontal padding.
  const double maxWidth = bounds.width() - 2 * kBadgeInset - 10;
  const QString shown = metrics.elidedText(text, Qt::ElideRight, maxWidth);
  // Sized to the elided text, with 5 points on each side and 2 above and below.
  const QSizeF size(metrics.horizontalAdvance(shown) + 10, metrics.height() + 4);
  // Right-aligned 10 points in from the bounds' right edge and centred vertically.
  const QRectF badge(bounds.right() - kBadgeInset - size.width(),
                     bounds.center().y() - size.height() / 2, size.width(), size.height());
  painter.setPen(Qt::NoPen);
  // The backing is a little lighter while listening (0.6) than in other states (0.7).
  painter.setBrush(Palette::withAlpha(Palette::backgroundDeep(), listening ? 0.6 : 0.7));
  painter.drawRoundedRect(badge, 3, 3);
  painter.setFont(font);
  painter.setPen(listening ? Palette::textTertiary() : LookPalette::labelColour(frame.state));
  painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace murmelo
