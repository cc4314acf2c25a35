/*
 * Keeps the full string and displays a right-elided copy that fits the current width; elide()
 * recomputes it at construction, on each text change and on every resize.
 */
#include "ui/ElidedLabel.h"

#include <QFontMetrics>

namespace murmelo {

ElidedLabel::ElidedLabel(QString fullText, QWidget* parent)
    : QLabel(parent), fullText_(std::move(fullText)) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  elide();
}

void ElidedLabel::setFullText(const QString& fullText) {
  if (fullText_ == fullText) return;
  fullText_ = fullText;
  elide();
}

QSize ElidedLabel::minimumSizeHint() const {
  // Zero width lets layouts shrink the label to nothing, while the height stays QLabel's own.
  return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  const int room = width() - 2 * margin() - contentsMargins().left() - contentsMargins().right();
  setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(room, 0)));
}

}  // namespace murmelo
