#pragma once

#include "dictation/OverlayState.h"
#include "ui/SoftShadow.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace murmelo {

// The dark rounded frame the overlay's looks sit in: the chrome fill, a thin border that turns
// red on error, a drop shadow and a glow whose colour and reach follow the state and level.
// A look paints the chrome first, then its content inside the same bounds.
class CompactChrome {
 public:
  static constexpr double kCornerRadius = 14;
  static constexpr double kCapsuleRadius = 999;  // a full capsule, clamped to the height
  // The farthest a glow reaches past the look: the overlay window's glow margin.
  static constexpr double kMaxGlowReach = 24;

  // The glow of the compact looks: violet that grows with the level while listening or
  // transcribing, green when pasted, red on error.
  static SoftShadow glow(OverlayState state, float level);
  // The border shared by every chrome: red on error, faint white otherwise.
  static QColor borderColour(OverlayState state);
  static SoftShadow dropShadow();

  // The compact chrome: background, border, drop shadow and the glow of glow().
  static void paint(QPainter& painter, const QRectF& bounds, double cornerRadius,
                    OverlayState state, float level);
  // The same frame with another glow (the pill has its own).
  static void paintWithGlow(QPainter& painter, const QRectF& bounds, double cornerRadius,
                            OverlayState state, const SoftShadow& glow);
};

}  // namespace murmelo
