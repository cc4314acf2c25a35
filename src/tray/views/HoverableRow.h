#pragma once

#include <QAbstractButton>

class QHBoxLayout;

namespace murmelo {

// A whole-row button: its children lay out its label, and it lights up faintly while the
// pointer is over it or it is pressed.
class HoverableRow : public QAbstractButton {
 public:
  explicit HoverableRow(QWidget* parent = nullptr);
  QHBoxLayout& row() { return *row_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QHBoxLayout* row_;
  bool hovering_ = false;
};

}  // namespace murmelo
