#pragma once

#include <QWidget>

namespace murmelo {

// The strip across the top of the history window: how many transcripts are kept, and that
// they stay on this computer; or, before the first dictation, how to make one.
class HistoryHeader : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryHeader(QWidget* parent = nullptr);

  void setCount(qsizetype count);
  // The text as read, for tests and accessibility.
  QString text() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qsizetype count_ = 0;
};

}  // namespace murmelo
