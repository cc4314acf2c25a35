/*
 * Fits and draws the live transcript line. fit() trims the settled and tentative words until they
 * fit a width. paint() colours the two parts through a QTextLayout and centres the result on a
 * rounded backdrop in the band below the capsule. A single shared Style feeds font(), band() and
 * paint(), so layout and drawing agree on size, gap and padding.
 */
#include "overlay/views/LiveLinePainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace murmelo {
namespace {

const QString ellipsis = QStringLiteral("…");

}  // namespace

const LiveLinePainter::Style& LiveLinePainter::style() {
  // One default Style for the process, built on first use.
  static const Style value;
  return value;
}

QFont LiveLinePainter::font() {
  QFont font;
  font.setPixelSize(int(style().fontPixelSize));
  font.setWeight(QFont::Medium);
  return font;
}

LiveLinePainter::Fitted LiveLinePainter::fit(const LiveTranscript::Line& line,
                                             const QFontMetricsF& metrics, double width) {
  QStringList settled = LiveTranscript::words(line.settled);
  QStringList tentative = LiveTranscript::words(line.tentative);
  bool clipped = line.clipped;
  // Rebuilds the text from the current word lists after each removal. When both parts are present,
  // the settled length also covers the separating space. For example, "a b" with "c" gives "a b c"
  // and a settled length of 4.
  const auto compose = [&] {
    QString head = settled.join(' ');
    if (clipped) head = head.isEmpty() ? ellipsis : ellipsis + ' ' + head;
    const QString tail = tentative.join(' ');
    // With either side empty, no separator is added. A line with only tentative words gets a
    // settled length of 0.
    if (head.isEmpty() || tail.isEmpty()) return Fitted{head + tail, head.size()};
    return Fitted{head + ' ' + tail, head.size() + 1};
  };
  // Older words leave first, while more than one is left.
  while (settled.size() + tentative.size() > 1 &&
         metrics.horizontalAdvance(compose().text) > width) {
    if (!settled.isEmpty()) {
      settled.removeFirst();
    } else {
      tentative.removeFirst();
    }
    // Any removal marks the line clipped, so the next compose adds the ellipsis and the width
    // check includes it.
    clipped = true;
  }
  Fitted fitted = compose();
  if (metrics.horizontalAdvance(fitted.text) <= width) return fitted;
  // One word, too long on its own: its end is what was heard last.
  const QString word = settled.isEmpty() ? tentative.value(0) : settled.value(0);
  const QString cut = metrics.elidedText(word, Qt::ElideLeft, width);
  // A single settled word counts wholly as settled after the cut; a single tentative word counts
  // as none.
  return Fitted{cut, settled.isEmpty() ? 0 : cut.size()};
}

QRectF LiveLinePainter::band(const QRectF& bounds, const QRectF& capsule) {
  const double top = capsule.bottom() + style().gapFromCapsule;
  // The height clamps at zero when the capsule reaches the bottom of the bounds, and paint() then
  // draws nothing in that band.
  return QRectF(bounds.left(), top, bounds.width(), std::max(0.0, bounds.bottom() - top));
}

void LiveLinePainter::paint(QPainter& painter, const QRectF& band,
                            const LiveTranscript::Line& line) {
  const Style& s = style();
  const QFont textFont = font();
  const QFontMetricsF metrics(textFont);
  // Gives up when the band cannot hold one line of text plus its vertical padding.
  if (line.isEmpty() || band.height() < metrics.height() + 2 * s.paddingY) return;
  const Fitted fitted = fit(line, metrics, band.width() - 2 * s.paddingX);
  if (fitted.text.isEmpty()) return;

  QTextLayout layout(fitted.text, textFont);
  QTextOption option;
  // The direction follows what QString reports for the text, so a right-to-left line keeps its
  // reading order.
  option.setTextDirection(fitted.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  QTextCharFormat settled, tentative;
  settled.setForeground(s.settled);
  tentative.setForeground(s.tentative);
  const int split = int(fitted.settledLength);
  // Two ranges split at settledLength colour the text; the tentative range is empty when every
  // word is settled.
  layout.setFormats({{0, split, settled}, {split, int(fitted.text.size()) - split, tentative}});
  layout.beginLayout();
  QTextLine textLine = layout.createLine();
  // NoWrap keeps everything on this one line; the band width only bounds the layout.
  textLine.setLineWidth(band.width());
  layout.endLayout();

  const double textWidth = textLine.naturalTextWidth();
  // The backdrop hugs the text's natural width plus padding, is centred horizontally in the band
  // and is one padded line tall.
  const QRectF backdrop(band.center().x() - textWidth / 2 - s.paddingX, band.top(),
                        textWidth + 2 * s.paddingX, metrics.height() + 2 * s.paddingY);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(s.backdrop);
  painter.drawRoundedRect(backdrop, s.cornerRadius, s.cornerRadius);
  // The line is laid out at its natural width: its own start, left or right, is where the
  // backdrop begins.
  const double x = backdrop.left() + s.paddingX - textLine.naturalTextRect().left();
  layout.draw(&painter, QPointF(x, backdrop.top() + s.paddingY));
  painter.restore();
}

}  // namespace murmelo
