#pragma once

#include <QLabel>

namespace murmelo {

// One line of text that ends in "…" when it is wider than the room it is given, instead of
// being cut off mid-letter.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QString fullText, QWidget* parent = nullptr);
  const QString& fullText() const { return fullText_; }
  void setFullText(const QString& fullText);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString fullText_;
};

}  // namespace murmelo
