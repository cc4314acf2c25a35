#pragma once

#include <QWidget>

class QLabel;

namespace murmelo {

// What happens to the model choice, on a faint violet panel: "… loads when Murmelo next starts."
// with a Restart now button, or, where the engine follows the choice itself, how far the
// switch has got (the button then shows only after a failure).
class RestartBanner : public QWidget {
  Q_OBJECT
 public:
  explicit RestartBanner(QWidget* parent = nullptr);
  void setModelName(const QString& name);
  void setMessage(const QString& text, bool offerRestart);
  QString text() const;

 signals:
  void restartRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* text_;
  QWidget* restart_;
};

}  // namespace murmelo
