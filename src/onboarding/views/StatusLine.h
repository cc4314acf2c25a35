#pragma once

#include <QWidget>

class QLabel;

namespace murmelo {

// One line of state on a page: a symbol and a sentence in green when all is well, in amber
// when something needs doing, with an optional quieter detail line under it.
class StatusLine : public QWidget {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);

  void showGood(const QString& text, const QString& detail = {});
  void showProblem(const QString& text, const QString& detail = {});
  QString text() const;

 private:
  void show(const QString& symbol, const QColor& colour, const QString& text,
            const QString& detail);

  QLabel* symbol_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* detail_ = nullptr;
};

}  // namespace murmelo
