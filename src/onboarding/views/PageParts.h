#pragma once

#include "ui/CapsuleButton.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;

namespace murmelo {

// The pieces the walkthrough's pages share: the page head, the gradient icon tile, the
// primary capsule button, the glass card, and a status line with its symbol.
namespace PageParts {

// The title (brand 24 semibold) over the page text (body, secondary). The text may be rich.
QWidget* head(const QString& title, const QString& text, QWidget* parent);
// A 48-point rounded tile in the brand gradient with a white symbol.
QWidget* iconTile(const QString& symbol, QWidget* parent);
// The white-on-gradient capsule button of the pages.
CapsuleButton* primaryButton(const QString& text, QWidget* parent);
// The bordered outline capsule (chips, secondary actions).
CapsuleButton* outlineButton(const QString& text, QWidget* parent, double paddingX = 14,
                             double paddingY = 8);
// A glass card whose content goes into the returned layout, padded as given.
QWidget* card(QBoxLayout* content, int paddingX, int paddingY, QWidget* parent);
// The two lines beside a card's tile: a semibold name over a secondary description.
QWidget* cardTitle(const QString& title, const QString& description, QWidget* parent);
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

}  // namespace PageParts
}  // namespace murmelo
