/*
 * Paints the history header as one line: an info symbol, then either the getting-started hint or a
 * count phrase followed by the storage note in a second colour. setCount stores the count,
 * refreshes the accessible name and repaints only when the value changes. text() joins the same
 * pieces paintEvent draws, so what is read aloud matches what is shown.
 */
#include "history/views/HistoryHeader.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"

#include <QFontMetricsF>
#include <QPainter>

namespace murmelo {
namespace {

constexpr double kPaddingX = 20;
constexpr double kPaddingY = 10;
constexpr double kSpacing = 8;
constexpr double kSymbolSize = 11;

const QString kEmptyText =
    QStringLiteral("Nothing yet — hold Alt to dictate. Your transcripts appear here.");
const QString kStoredText = QStringLiteral("stored locally on this computer");

// A count of 1 gives "1 transcript · ", a count of 3 gives "3 transcripts · ".
QString countText(qsizetype count) {
  return QString::asprintf("%lld", static_cast<long long>(count)) +
         (count == 1 ? QStringLiteral(" transcript") : QStringLiteral(" transcripts")) +
         QStringLiteral(" · ");
}

}  // namespace

HistoryHeader::HistoryHeader(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryHeader::setCount(qsizetype count) {
  if (count == count_) return;
  count_ = count;
  setAccessibleName(text());
  update();
}

QString HistoryHeader::text() const {
  return count_ == 0 ? kEmptyText : countText(count_) + kStoredText;
}

QSize HistoryHeader::sizeHint() const {
  // One caption line, padding above and below, and 1 for the bottom stroke; width 0 leaves the
  // width to the Expanding policy.
  return {0, int(QFontMetricsF(Typography::caption()).height() + 2 * kPaddingY + 1)};
}

void HistoryHeader::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Palette::withAlpha(Palette::violet(), 0.08));
  painter.fillRect(QRectF(0, height() - 1, width(), 1), Palette::stroke());

  // The bottom pixel belongs to the stroke, so text is centred in the space above it.
  const double lineHeight = height() - 1;
  const QSizeF symbol = SymbolFont::measure(QStringLiteral("info.circle"), kSymbolSize);
  SymbolFont::paint(painter, QRectF(kPaddingX, 0, symbol.width(), lineHeight),
                    QStringLiteral("info.circle"), kSymbolSize, Palette::textSecondary());
  double x = kPaddingX + symbol.width() + kSpacing;
  const QFont font = Typography::caption();
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  // Each piece is drawn where the previous one ended; the box gets one unit of slack over the
  // measured advance, and x moves by the exact advance.
  auto run = [&](const QString& text, const QColor& colour) {
    painter.setPen(colour);
    painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(text) + 1, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    x += metrics.horizontalAdvance(text);
  };
  if (count_ == 0) {
    run(kEmptyText, Palette::textSecondary());
  } else {
    run(countText(count_), Palette::textSecondary());
    run(kStoredText, Palette::violetLight());
  }
}

}  // namespace murmelo
