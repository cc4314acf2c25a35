#pragma once

#include <QWidget>

class QLabel;

namespace murmelo {

// "Restart Murmelo to switch to …" with a Restart now button, on a faint violet panel.
class RestartBanner : public QWidget {
  Q_OBJECT
 public:
  explicit RestartBanner(QWidget* parent = nullptr);
  void setModelName(const QString& name);
  QString text() const;

 signals:
  void restartRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* text_;
};

}  // namespace murmelo
