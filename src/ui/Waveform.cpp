/*
 * Draws a row of gradient bars whose heights and colours come from static functions of mode, bar
 * index, time and level. paintEvent reads the shared animation clock and the level provider and
 * hands them to paint. paint lays the bars out through layout, fills each one, and adds a violet
 * glow unless still. followClock holds a frame subscription only while the widget is visible, not
 * still and not idle, and each tick repaints.
 */
#include "ui/Waveform.h"

#include "ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {

constexpr double kMinBarHeight = 4;
constexpr double kGlowSpread = 1.5;  // half of the design's blur radius of 3

QColor hueColour(double hueDegrees, double saturation, double brightness) {
  const double hue = std::fmod(hueDegrees, 360.0) / 360.0;
  return QColor::fromHsvF(float(hue), float(saturation), float(brightness));
}

int barCount(int bars) {
  return std::max(bars, 1);
}

// The denominator that spreads the hues across the row; never 0, even for one bar.
double hueSpan(int bars) {
  return std::max(barCount(bars) - 1, 1);
}

}  // namespace

Waveform::Waveform(int bars, WaveformMode mode, double height, LevelProvider levelProvider,
                   bool still, QWidget* parent)
    : QWidget(parent),
      bars_(bars),
      mode_(mode),
      height_(height),
      levelProvider_(std::move(levelProvider)),
      still_(still) {
  setFixedHeight(int(std::ceil(height)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

void Waveform::setMode(WaveformMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  followClock();
  update();
}

void Waveform::followClock() {
  // Idle and still bars never move, so they need no frames.
  const bool animates = isVisible() && !still_ && mode_ != WaveformMode::idle;
  // Both setMode and showEvent call this, so switching to idle drops the subscription and
  // switching back subscribes again.
  if (!animates) {
    frames_.reset();
  } else if (!frames_) {
    frames_ = AnimationTick::forApplication().subscribe([this] { update(); });
  }
}

double Waveform::barHeight(WaveformMode mode, int index, double t, float level, double height) {
  const double i = index;
  switch (mode) {
    case WaveformMode::idle:
      // For height 30, idle gives 3, which is raised to the 4-point minimum.
      return std::max(0.1 * height, kMinBarHeight);
    case WaveformMode::breathing:
      // The phase shifts by 0.08 per bar, so the swell travels along the row. Heights stay between
      // 10% and 40% of `height`.
      return std::max((std::sin(0.08 * i + 1.4 * t) * 0.15 + 0.25) * height, kMinBarHeight);
    case WaveformMode::listening: {
      // The level is amplified 3.5 times and capped at 1. Every level from about 0.29 up gives the
      // full amplitude a = 0.85, and silence gives 0.2.
      const double a = std::clamp(3.5 * double(level), 0.0, 1.0) * 0.65 + 0.2;
      const double s = 0.45 * std::sin(0.35 * i + 6 * t) + 0.25 * std::sin(0.18 * i + 11 * t);
      // The three sine weights sum to at most 1, so the bracket lies in [0, 1] and f lies in
      // [0.15, a + 0.15].
      const double f = ((0.3 * std::sin(0.9 * i + 3.5 * t) + s) * 0.5 + 0.5) * a + 0.15;
      return std::max(std::clamp(f, 0.08, 1.0) * height, kMinBarHeight);
    }
  }
  return kMinBarHeight;
}

double Waveform::firstBarX(int bars, double width) {
  const int n = barCount(bars);
  // Bars are kBarWidth wide with kBarPitch − kBarWidth gaps between them, so 10 bars take 6·10 − 4
  // = 56. In a surface 100 wide, the first bar starts at 22.
  const double row = kBarWidth * n + (kBarPitch - kBarWidth) * (n - 1);
  return std::max((width - row) / 2, 0.0);
}

QColor Waveform::topColour(int index, int bars) {
  // Top hues run from 260° at bar 0 to 330° at the last bar. With 10 bars, bar 3 sits at 260 +
  // 70·3/9 ≈ 283°.
  return hueColour(260 + 70 * index / hueSpan(bars), 0.9, 0.7);
}

QColor Waveform::bottomColour(int index, int bars) {
  return hueColour(320 + 20 * index / hueSpan(bars), 0.9, 0.65);
}

std::vector<Waveform::Bar> Waveform::layout(int bars, WaveformMode mode, const QRectF& bounds,
                                            double t, float level) {
  const int n = barCount(bars);
  const double x0 = bounds.left() + firstBarX(n, bounds.width());
  std::vector<Bar> result;
  result.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const double h = barHeight(mode, i, t, level, bounds.height());
    const QRectF rect(x0 + kBarPitch * i, bounds.top() + (bounds.height() - h) / 2, kBarWidth, h);
    result.push_back({rect, topColour(i, n), bottomColour(i, n)});
  }
  return result;
}

void Waveform::paint(QPainter& painter, const QRectF& bounds, int bars, WaveformMode mode, double t,
                     float level, bool still) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Clipping to bounds keeps bars and glow inside the surface when the row is wider than it.
  painter.setClipRect(bounds, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  const WaveformMode drawn = still ? WaveformMode::idle : mode;
  // Each glow layer has alpha 0.5/3. The spreads of 0, 0.75 and 1.5 all overlap the bar itself, so
  // the haze is three coats thick there and thins outward.
  const QColor glow = Palette::withAlpha(Palette::violet(), 0.5 / 3);
  for (const Bar& bar : layout(bars, drawn, bounds, t, level)) {
    QLinearGradient gradient(bar.rect.topLeft(), bar.rect.bottomLeft());
    gradient.setColorAt(0, bar.top);
    gradient.setColorAt(1, bar.bottom);
    painter.setBrush(gradient);
    painter.drawRoundedRect(bar.rect, 1, 1);
    if (still) continue;
    // The glow: the same bar again through a soft violet haze, drawn over it.
    painter.setBrush(glow);
    for (double spread : {0.0, kGlowSpread / 2, kGlowSpread}) {
      painter.drawRoundedRect(bar.rect.adjusted(-spread, -spread, spread, spread), 1 + spread,
                              1 + spread);
    }
  }
  painter.restore();
}

QSize Waveform::sizeHint() const {
  const int n = barCount(bars_);
  return QSize(int(kBarWidth * n + (kBarPitch - kBarWidth) * (n - 1)), int(std::ceil(height_)));
}

void Waveform::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The bar surface is height_ tall and vertically centred, while the widget itself is height_
  // rounded up.
  const QRectF bounds(0, (height() - height_) / 2, width(), height_);
  const double t = double(AnimationTick::forApplication().nowMs()) / 1000.0;
  const float level = levelProvider_ ? levelProvider_() : 0.0f;
  paint(painter, bounds, bars_, mode_, t, level, still_);
}

void Waveform::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followClock();
}

void Waveform::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hiding always drops the subscription, so a hidden waveform receives no frames.
  frames_.reset();
}

}  // namespace murmelo
