#include "overlay/views/CompactChrome.h"

#include "ui/Palette.h"

#include <QPainter>
#include <algorithm>

namespace murmelo {

SoftShadow CompactChrome::glow(OverlayState state, float level) {
  switch (state) {
    case OverlayState::listening:
    case OverlayState::transcribing: {
      const double l = level;
      // The reach grows with the voice but stops at the window's margin: past it the glow
      // would end in a hard edge.
      return {Palette::withAlpha(Palette::violet(), std::clamp(0.5 * l + 0.2, 0.0, 1.0)),
              std::min(16 * l + 14, kMaxGlowReach),
              {0, 0}};
    }
    case OverlayState::pasted:
      return {Palette::withAlpha(Palette::green(), 0.5), 20, {0, 0}};
    case OverlayState::error:
      return {Palette::withAlpha(Palette::red(), 0.5), 20, {0, 0}};
  }
  return {};
}

QColor CompactChrome::borderColour(OverlayState state) {
  return state == OverlayState::error ? Palette::withAlpha(Palette::red(), 0.4)
                                      : Palette::white(0.1);
}

SoftShadow CompactChrome::dropShadow() {
  return {Palette::withAlpha(Palette::black(), 0.45), 12, {0, 8}};
}

void CompactChrome::paint(QPainter& painter, const QRectF& bounds, double cornerRadius,
                          OverlayState state, float level) {
  paintWithGlow(painter, bounds, cornerRadius, state, glow(state, level));
}

void CompactChrome::paintWithGlow(QPainter& painter, const QRectF& bounds, double cornerRadius,
                                  OverlayState state, const SoftShadow& glow) {
  const double corner = std::min(cornerRadius, std::min(bounds.width(), bounds.height()) / 2);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Redrawn on every frame around bounds of one size: copied from images made once.
  dropShadow().paintCached(painter, bounds, corner);
  glow.paintCached(painter, bounds, corner);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::chromeFill());
  painter.drawRoundedRect(bounds, corner, corner);
  // A 1-point border inside the edge.
  painter.setPen(QPen(borderColour(state), 1));
  painter.setBrush(Qt::NoBrush);
  const double inset = 0.5;
  painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), corner - inset,
                          corner - inset);
  painter.restore();
}

}  // namespace murmelo
