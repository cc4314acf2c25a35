/*
 * Paints the pill look. layout() splits the padded row into a keycap at the left, a content
 * rectangle, and, while listening, an elapsed-time column at the right. paint() draws the chrome
 * with its glow, then the keycap, then paintContent() clipped to the content rectangle, then the
 * counter. The helpers place a leading dot or symbol and then captions, each starting the content
 * spacing after the rectangle before it.
 */
#include "overlay/views/PillOverlay.h"

#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "overlay/ElapsedCounter.h"
#include "overlay/views/CompactChrome.h"
#include "ui/Keycap.h"
#include "overlay/views/ProgressBar.h"
#include "ui/Waveform.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace murmelo {
namespace {

constexpr double kDotSize = 5;
constexpr double kPastedSymbolSize = 10;
constexpr double kErrorSymbolSize = 9;

SoftShadow pillGlow(OverlayState state) {
  const QColor colour = state == OverlayState::error ? Palette::red() : Palette::violet();
  return {Palette::withAlpha(colour, 0.3), 20, {0, 0}};
}

// A square of `side` at the left of `row`, vertically centred.
QRectF leadingSquare(const QRectF& row, double side) {
  return {row.left(), row.center().y() - side / 2, side, side};
}

// The rest of `row` to the right of `taken`, after the content spacing.
QRectF after(const QRectF& row, const QRectF& taken) {
  const double left = taken.right() + PillOverlay::kContentSpacing;
  // The width is clamped at 0. When `taken` already reaches past the row's right edge, the
  // remainder is an empty rectangle rather than one with negative width.
  return {left, row.top(), std::max(row.right() - left, 0.0), row.height()};
}

// One line of mono caption text at the left of `space`, cut with "…" when it does not fit;
// returns the rectangle it took.
QRectF drawCaption(QPainter& painter, const QRectF& space, const QString& text,
                   const QColor& colour) {
  const QFont font = Typography::monoCaption();
  const QFontMetricsF metrics(font);
  const QString shown = metrics.elidedText(text, Qt::ElideRight, space.width());
  // Capping at the space's width keeps the returned rectangle inside `space`, so a following
  // after() call never starts beyond it.
  const double width = std::min(metrics.horizontalAdvance(shown), space.width());
  const QRectF taken(space.left(), space.top(), width, space.height());
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(taken, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  return taken;
}

void paintTranscribing(QPainter& painter, const QRectF& row, double t) {
  const QRectF dot = leadingSquare(row, kDotSize);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::violetLight());
  painter.drawEllipse(dot);
  // The progress bar takes whatever width the caption leaves. If the caption uses it all, the bar
  // gets width 0 and ProgressBar::paint returns without drawing.
  const QRectF text = drawCaption(painter, after(row, dot), QStringLiteral("Transcribing…"),
                                  Palette::textSecondary());
  const QRectF rest = after(row, text);
  ProgressBar::paint(painter,
                     QRectF(rest.left(), row.center().y() - ProgressBar::kHeight / 2, rest.width(),
                            ProgressBar::kHeight),
                     t);
}

void paintSymbolAndText(QPainter& painter, const QRectF& row, Symbol symbol, double symbolSize,
                        const QString& text, const QColor& colour) {
  const QRectF mark = leadingSquare(row, symbolSize);
  paintSymbol(painter, symbol, mark, colour);
  drawCaption(painter, after(row, mark), text, colour);
}

}  // namespace

PillOverlay::Layout PillOverlay::layout(const QRectF& bounds, const OverlayFrame& frame) {
  // Example on 180 × 42 bounds while listening, with the counter at its 30-point minimum: the row
  // runs from 10 to 170 and the counter takes 140–170. The content then ends at 132 and starts 8
  // points after the keycap.
  const QRectF row = bounds.adjusted(kPadding, 0, -kPadding, 0);
  const QSizeF key = Keycap::keySize(frame.keycapSymbol, KeycapSize::small);
  Layout result;
  result.keycap =
      QRectF(row.left(), row.center().y() - key.height() / 2, key.width(), key.height());
  double contentRight = row.right();
  if (frame.state == OverlayState::listening) {
    const QFontMetricsF metrics(Typography::monoCaption());
    // kMinElapsedWidth holds the column at 30 points for short counter texts. The content's right
    // edge therefore only moves once the text grows wider than that.
    const double width =
        std::max(kMinElapsedWidth, metrics.horizontalAdvance(ElapsedCounter::text(frame.elapsed)));
    result.elapsed = QRectF(row.right() - width, row.top(), width, row.height());
    contentRight = result.elapsed.left() - kSpacing;
  }
  const double contentLeft = result.keycap.right() + kSpacing;
  result.content =
      QRectF(contentLeft, row.top(), std::max(contentRight - contentLeft, 0.0), row.height());
  return result;
}

void PillOverlay::paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  CompactChrome::paintWithGlow(painter, bounds, CompactChrome::kCornerRadius, frame.state,
                               pillGlow(frame.state));
  const Layout parts = layout(bounds, frame);
  Keycap::paint(painter, parts.keycap, frame.keycapSymbol, true, KeycapSize::small);
  paintContent(painter, parts.content, frame);
  // Outside listening, layout() leaves `elapsed` as a default QRectF, which is empty, so no
  // counter is drawn.
  if (!parts.elapsed.isEmpty()) {
    painter.setFont(Typography::monoCaption());
    painter.setPen(Palette::textSecondary());
    painter.drawText(parts.elapsed, Qt::AlignRight | Qt::AlignVCenter,
                     ElapsedCounter::text(frame.elapsed));
  }
  painter.restore();
}

void PillOverlay::paintContent(QPainter& painter, const QRectF& content,
                               const OverlayFrame& frame) {
  painter.save();
  // The clip keeps waveform bars or long text from drawing over the keycap or the counter. save()
  // and restore() undo it before paint() draws the counter.
  painter.setClipRect(content, Qt::IntersectClip);
  switch (frame.state) {
    case OverlayState::listening: {
      const QRectF bars(content.left(), content.center().y() - kWaveformHeight / 2, content.width(),
                        kWaveformHeight);
      Waveform::paint(painter, bars, kWaveformBars, WaveformMode::listening, frame.timeSeconds,
                      frame.level, frame.reduceMotion);
      break;
    }
    case OverlayState::transcribing:
      paintTranscribing(painter, content, frame.timeSeconds);
      break;
    case OverlayState::pasted:
      paintSymbolAndText(painter, content, Symbol::checkmarkCircleFill, kPastedSymbolSize,
                         QStringLiteral("Pasted"), Palette::green());
      break;
    case OverlayState::error:
      // The error text comes from the frame, and drawCaption cuts it with an ellipsis when it is
      // wider than the content rectangle.
      paintSymbolAndText(painter, content, Symbol::exclamationmarkTriangleFill, kErrorSymbolSize,
                         frame.errorMessage, Palette::errorText());
      break;
  }
  painter.restore();
}

}  // namespace murmelo
