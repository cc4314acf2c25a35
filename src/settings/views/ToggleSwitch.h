#pragma once

#include <QAbstractButton>

namespace murmelo {

// An on/off switch: a capsule track, violet when on, with a round knob.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {38, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace murmelo
