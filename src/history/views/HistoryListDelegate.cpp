/*
 * Draws the two kinds of rows that HistoryListModel supplies, telling them apart by isGroupRole. A
 * group row's size hint adds space above its label, which is larger before the very first row, and
 * paint skips the same space so the label sits under it and scrolls with the list. Item rows are
 * inset at both sides and leave a gap at the bottom, so neighbouring rows look separate. Selection
 * comes from the model's selectedRole rather than the view's own selection state, while hover
 * comes from the style option.
 */
#include "history/views/HistoryListDelegate.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"
#include "history/HistoryListModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace murmelo {
namespace {

constexpr int kItemInsetX = 8;  // rows sit 8 points inside the list column
constexpr int kItemGap = 4;     // space between rows of one group
constexpr double kPadding = 10;
constexpr double kTileSize = 20;
constexpr double kSpacing = 10;
constexpr double kGroupTracking = 1;

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

QSize HistoryListDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                    const QModelIndex& index) const {
  if (index.data(HistoryListModel::isGroupRole).toBool()) {
    // Row 0 is 29 + 16 = 45 high; every later group row is 29 + 12 = 41.
    return {0, kGroupHeight + (index.row() == 0 ? kListPadding : kGroupGap)};
  }
  return {0, kItemHeight};
}

void HistoryListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (index.data(HistoryListModel::isGroupRole).toBool()) {
    QRect rect = option.rect;
    // Moves the top down by exactly what sizeHint added, so the label box keeps kGroupHeight.
    rect.setTop(rect.top() + (index.row() == 0 ? kListPadding : kGroupGap));
    paintGroup(*painter, rect, index);
  } else {
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The 58-point item is painted 8 in from each side and 54 high, leaving 4 as the gap below.
    paintItem(*painter, option.rect.adjusted(kItemInsetX, 0, -kItemInsetX, -kItemGap), index,
              hovered);
  }
  painter->restore();
}

void HistoryListDelegate::paintGroup(QPainter& painter, const QRect& rect,
                                     const QModelIndex& index) const {
  QFont font = Typography::system(11, QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, kGroupTracking);
  painter.setFont(font);
  painter.setPen(Palette::textTertiary());
  // The label starts 18 from the row's edge (8 for the inset, 10 more) and leaves 8 above and
  // below.
  painter.drawText(QRectF(rect).adjusted(kItemInsetX + 10, 8, -10, -8),
                   Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
}

void HistoryListDelegate::paintItem(QPainter& painter, const QRect& rect, const QModelIndex& index,
                                    bool hovered) const {
  const QRectF row(rect);
  const bool selected = index.data(HistoryListModel::selectedRole).toBool();
  if (selected) {
    // A selected row gets a tinted rounded fill plus a 3-wide accent bar down its left edge; hover
    // only draws when the row is not selected.
    painter.fillPath(rounded(row, 8), Palette::withAlpha(Palette::violet(), 0.12));
    painter.fillPath(rounded(QRectF(row.left(), row.top(), 3, row.height()), 2),
                     Palette::violetLight());
  } else if (hovered) {
    painter.fillPath(rounded(row, 8), Palette::fill());
  }

  // The icon tile sits 2 points lower than the text block, so it lines up with the first line of
  // text.
  const QRectF tile(row.left() + kPadding, row.top() + kPadding + 2, kTileSize, kTileSize);
  painter.fillPath(rounded(tile, 4), Palette::stroke());
  SymbolFont::paint(painter, tile, index.data(HistoryListModel::iconSymbolRole).toString(), 10,
                    Palette::textSecondary());

  const double textLeft = tile.right() + kSpacing;
  // The text spans from the tile's right edge plus spacing to the padding at the row's right, and
  // both lines are elided to that width.
  const double textWidth = row.right() - kPadding - textLeft;
  const QFont label = Typography::label();
  const QFont caption = Typography::caption();
  const double labelHeight = QFontMetricsF(label).height();
  const QRectF textRect(textLeft, row.top() + kPadding, textWidth, labelHeight);
  painter.setFont(label);
  painter.setPen(Palette::textPrimary());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(label).elidedText(index.data(Qt::DisplayRole).toString(),
                                                   Qt::ElideRight, textWidth));

  // Meta and age are joined with the same separator used in the header.
  const QString meta = index.data(HistoryListModel::metaRole).toString() + QStringLiteral(" · ") +
                       index.data(HistoryListModel::agoRole).toString();
  painter.setFont(caption);
  painter.setPen(Palette::textTertiary());
  // The caption line starts 2 points below the preview line.
  painter.drawText(
      QRectF(textLeft, textRect.bottom() + 2, textWidth, QFontMetricsF(caption).height()),
      Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetricsF(caption).elidedText(meta, Qt::ElideRight, textWidth));
}

}  // namespace murmelo
