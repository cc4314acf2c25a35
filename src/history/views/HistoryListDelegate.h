#pragma once

#include <QStyledItemDelegate>

namespace murmelo {

// Draws the rows of the history list: the upper-case day-group labels and the transcript
// rows (app icon tile, one-line preview, "app · time · duration", the selection highlight).
class HistoryListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kGroupHeight = 29;
  static constexpr int kGroupGap = 12;     // extra space above every group but the first
  static constexpr int kListPadding = 16;  // above the first group, scrolling with the list
  static constexpr int kItemHeight = 58;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void paintGroup(QPainter& painter, const QRect& rect, const QModelIndex& index) const;
  void paintItem(QPainter& painter, const QRect& rect, const QModelIndex& index,
                 bool hovered) const;
};

}  // namespace murmelo
