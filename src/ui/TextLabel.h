#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace murmelo {

// A label in one of the type scale's fonts and a palette colour, for text that is read, not
// selected: the colour is set for both the window-text and text roles, so it holds in every
// style, and text interaction is off.
QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent = nullptr);

}  // namespace murmelo
