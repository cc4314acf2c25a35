/*
 * Lays out and paints the shared mark-and-label look. paint() draws the compact chrome and takes
 * the subclass's options. It then computes the mark, label and elapsed rects with layout() and
 * lets the subclass paint its mark. Last it draws the label and, when a rect was reserved, the
 * running time. The mark is painted inside its own save/restore, so any transform or clip a
 * subclass sets does not reach the captions.
 */
#include "overlay/views/MarkAndLabelLook.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "overlay/ElapsedCounter.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/LookPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace murmelo {

void drawLookCaption(QPainter& painter, const QRectF& space, const QString& text,
                     const QColor& colour, Qt::Alignment alignment) {
  const QFont font = Typography::monoCaption();
  // Elided to the space's width before drawing, so a long error message ends in "…" instead of
  // running past its rect.
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, space.width());
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(space, alignment | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

MarkAndLabelLook::Layout MarkAndLabelLook::layout(const QRectF& bounds, const OverlayFrame& frame,
                                                  const Options& options) {
  const QRectF row = bounds.adjusted(options.padding, 0, -options.padding, 0);
  Layout result;
  // The mark starts at the left padding and is centred vertically in the row. With 200-point
  // bounds and the defaults it spans x 12–38.
  result.mark = QRectF(row.left(), row.center().y() - options.markSize.height() / 2,
                       options.markSize.width(), options.markSize.height());
  double labelRight = row.right();
  // The time's width is reserved at the right only while listening, and only for looks that ask
  // for it. Otherwise the label runs to the row's right edge and elapsed stays empty.
  if (options.elapsedText && frame.state == OverlayState::listening) {
    // Measured in the same caption font that draws it, so the reserved rect fits the text.
    const double width = QFontMetricsF(Typography::monoCaption())
                             .horizontalAdvance(ElapsedCounter::text(frame.elapsed));
    result.elapsed = QRectF(row.right() - width, row.top(), width, row.height());
    labelRight = result.elapsed.left() - kSpacing;
  }
  const double labelLeft = result.mark.right() + kSpacing;
  // Clamped at zero when the bounds are too narrow for both mark and time, so the label rect never
  // has a negative width.
  result.label = QRectF(labelLeft, row.top(), std::max(labelRight - labelLeft, 0.0), row.height());
  return result;
}

void MarkAndLabelLook::paint(QPainter& painter, const QRectF& bounds,
                             const OverlayFrame& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  CompactChrome::paint(painter, bounds, CompactChrome::kCornerRadius, frame.state, frame.level);
  const Options opts = options();
  const Layout parts = layout(bounds, frame, opts);
  painter.save();
  paintMark(painter, parts.mark, frame);
  painter.restore();
  const QString label =
      opts.recordingLabel
          ? LookPalette::recordingLabel(frame.state, frame.errorMessage, frame.elapsed)
          : LookPalette::standardLabel(frame.state, frame.errorMessage);
  drawLookCaption(painter, parts.label, label, LookPalette::labelColour(frame.state));
  // An empty elapsed rect from layout() is what leaves the time out.
  if (!parts.elapsed.isEmpty()) {
    drawLookCaption(painter, parts.elapsed, ElapsedCounter::text(frame.elapsed),
                    Palette::textTertiary(), Qt::AlignRight);
  }
  painter.restore();
}

}  // namespace murmelo
