/*
 * Draws the soundwave look across the whole overlay. It paints the compact chrome first. While
 * listening it adds a row of glowing gradient capsules whose heights come from level() and whose
 * layout comes from bars(). In every other state it shows a coloured symbol followed by the
 * state's caption in a padded row.
 */
#include "overlay/views/SoundwaveOverlay.h"

#include "ui/Palette.h"
#include "ui/SoftShadow.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"
#include "overlay/views/MarkAndLabelLook.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace murmelo {

namespace {
constexpr double kStatePadding = 12;
constexpr double kStateSpacing = 10;
constexpr double kSymbolSize = 13;  // the default symbol size beside mono caption text
}  // namespace

double SoundwaveOverlay::level(int i, double t, double level) {
  // Amplitude starts at 0.25 at silence and grows with the loudness.
  const double a = LookGeometry::loudness(level) * 0.8 + 0.25;
  // Three sines with different per-bar and per-second frequencies have weights summing to 1. Their
  // sum stays within -1..1, and ×0.5 + 0.5 maps it to 0..1, so neighbouring bars move differently.
  const double wave = (0.5 * std::sin(0.35 * i + 7 * t) + 0.25 * std::sin(0.22 * i + 13 * t) +
                       0.25 * std::sin(0.9 * i + 4 * t)) *
                          0.5 +
                      0.5;
  // A 0.2 floor is added and the result is clamped to 0.1..1.
  return std::max(std::min(wave * a + 0.2, 1.0), 0.1);
}

std::vector<QRectF> SoundwaveOverlay::bars(const QRectF& bounds, int count, double t, double lvl) {
  // A count of zero or less becomes one bar, which keeps the width division defined.
  const int n = std::max(count, 1);
  const QRectF area = bounds.adjusted(kPadding, 0, -kPadding, 0);
  // Example: 300 wide minus 10 padding on each side leaves 280. With 22 bars and 21 gaps of 2,
  // each bar is (280 - 42) / 22 ≈ 10.8 wide.
  const double width = (area.width() - (n - 1) * kGap) / n;
  std::vector<QRectF> result;
  result.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    // Heights never drop below 3 points, and each bar is centred on the area's vertical middle.
    const double height = std::max(level(i, t, lvl) * area.height(), kMinBarHeight);
    result.emplace_back(area.left() + i * (width + kGap), area.center().y() - height / 2, width,
                        height);
  }
  return result;
}

Symbol SoundwaveOverlay::symbol(OverlayState state) {
  switch (state) {
    case OverlayState::pasted:
      return Symbol::checkmarkCircleFill;
    case OverlayState::error:
      return Symbol::exclamationmarkTriangleFill;
    default:
      return Symbol::waveform;
  }
}

void SoundwaveOverlay::paint(QPainter& painter, const QRectF& bounds,
                             const OverlayFrame& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  CompactChrome::paint(painter, bounds, CompactChrome::kCornerRadius, frame.state, frame.level);
  if (frame.state == OverlayState::listening) {
    const SoftShadow glow{Palette::withAlpha(Palette::violet(), 0.6), 3, {0, 0}};
    for (const QRectF& bar : bars(bounds, barCount_, frame.timeSeconds, frame.level)) {
      const double round = std::min(bar.width(), bar.height()) / 2;
      glow.paint(painter, bar, round);
      QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
      fill.setColorAt(0, Palette::violetLight());
      fill.setColorAt(1, Palette::pink());
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawRoundedRect(bar, round, round);
    }
  } else {
    // The row is inset 22 points on each side: the overlay padding plus the state padding.
    const QRectF row = bounds.adjusted(kPadding + kStatePadding, 0, -(kPadding + kStatePadding), 0);
    // Transcribing is violet and pasted is green; error and any other non-listening state fall
    // through to red.
    const QColor symbolColour = frame.state == OverlayState::transcribing ? Palette::violetLight()
                                : frame.state == OverlayState::pasted     ? Palette::green()
                                                                          : Palette::red();
    const QRectF mark(row.left(), row.center().y() - kSymbolSize / 2, kSymbolSize, kSymbolSize);
    paintSymbol(painter, symbol(frame.state), mark, symbolColour);
    const double left = mark.right() + kStateSpacing;
    drawLookCaption(painter, QRectF(left, row.top(), row.right() - left, row.height()),
                    LookPalette::standardLabel(frame.state, frame.errorMessage),
                    LookPalette::labelColour(frame.state));
  }
  painter.restore();
}

}  // namespace murmelo
