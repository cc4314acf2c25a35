#pragma once

#include "ui/AnimationTick.h"

#include <QAbstractButton>

namespace murmelo {

// The form's main button: white title on the brand gradient, a spinner beside the title
// while work is under way, dimmed while disabled.
class PrimaryButton : public QAbstractButton {
 public:
  explicit PrimaryButton(const QString& title, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool busy_ = false;
  AnimationTick::Subscription frames_;
};

}  // namespace murmelo
