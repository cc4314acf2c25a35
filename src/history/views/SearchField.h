#pragma once

#include <QWidget>

class QLineEdit;

namespace murmelo {

// The history's search box: a magnifying glass and a frameless text field inside a rounded,
// bordered field.
class SearchField : public QWidget {
  Q_OBJECT
 public:
  explicit SearchField(QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* edit_ = nullptr;
};

}  // namespace murmelo
