#pragma once

#include <QWidget>

class QLabel;

namespace murmelo {

// The labelled row every settings page is built from: a title over a description on the
// left, the page's own control on the right, and a hairline below unless it is the last row
// of its group.
class SettingsRow : public QWidget {
  Q_OBJECT
 public:
  SettingsRow(const QString& title, const QString& desc, QWidget* trailing, bool isLast,
              QWidget* parent = nullptr);

  void setDescription(const QString& desc);
  QString description() const;
  QWidget* trailing() const { return trailing_; }
  bool isLast() const { return isLast_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* desc_;
  QWidget* trailing_;
  bool isLast_;
};

}  // namespace murmelo
