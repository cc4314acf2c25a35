#pragma once

#include <QWidget>

namespace murmelo {

// Five capsules, one per page; the current page's is wide and violet.
class StepDots : public QWidget {
  Q_OBJECT
 public:
  explicit StepDots(QWidget* parent = nullptr);

  void setCurrent(int index);  // 0-based
  int current() const { return current_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int current_ = 0;
};

}  // namespace murmelo
