/*
 * Builds a fixed-height column of three centred labels: a symbol glyph in the tertiary colour, a
 * title in body type, and a word-wrapped subtitle in label type. Each label's colour goes into its
 * own WindowText palette entry, so the parent's palette is left unchanged.
 */
#include "history/views/EmptyState.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace murmelo {
namespace {

QLabel* centredLabel(const QString& text, const QFont& font, const QColor& colour,
                     QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

EmptyState::EmptyState(const QString& symbol, double symbolSize, const QString& title,
                       const QString& subtitle, int spacing, QWidget* parent)
    : QWidget(parent) {
  // The fixed vertical policy keeps the message at its own height, so the stretches in the
  // surrounding layout decide where it sits.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  auto* icon = centredLabel(SymbolFont::glyph(symbol), SymbolFont::font(symbolSize),
                            Palette::textTertiary(), this);
  column->addWidget(icon);
  column->addWidget(centredLabel(title, Typography::body(), Palette::textSecondary(), this));
  QLabel* below = centredLabel(subtitle, Typography::label(), Palette::textTertiary(), this);
  below->setWordWrap(true);  // a notice about the history file runs longer than a hint
  column->addWidget(below);
}

}  // namespace murmelo
