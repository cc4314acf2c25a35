/*
 * Creates a QLabel owned by `parent` (or by the caller when null), sets its font, paints both text
 * colour roles with `colour` and turns text interaction off.
 */
#include "ui/TextLabel.h"

#include <QLabel>
#include <QPalette>

namespace murmelo {

QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  label->setPalette(palette);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

}  // namespace murmelo
