/*
 * Builds the search box as a row holding a magnifying-glass label and a frameless QLineEdit, and
 * paints the rounded, bordered background behind both; callers reach the text through lineEdit().
 */
#include "history/views/SearchField.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace murmelo {

SearchField::SearchField(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  // Only the left edge gets a margin, for the glass; the edit's own text margins space the rest.
  row->setContentsMargins(10, 0, 0, 0);
  row->setSpacing(0);
  auto* glass = new QLabel(SymbolFont::glyph(QStringLiteral("magnifyingglass")), this);
  glass->setFont(SymbolFont::font(11));
  QPalette glassPalette = glass->palette();
  glassPalette.setColor(QPalette::WindowText, Palette::textTertiary());
  glass->setPalette(glassPalette);
  row->addWidget(glass);

  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(QStringLiteral("Search transcripts…"));
  edit_->setFont(Typography::label());
  edit_->setFrame(false);
  edit_->setClearButtonEnabled(true);
  edit_->setTextMargins(8, 6, 8, 6);
  // The field draws its own rounded box; the text field inside it has none.
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, Palette::textPrimary());
  palette.setColor(QPalette::PlaceholderText, Palette::textTertiary());
  palette.setColor(QPalette::Highlight, Palette::withAlpha(Palette::violet(), 0.5));
  edit_->setPalette(palette);
  // The outline comes from paintEvent, so the platform focus ring would draw a second frame around
  // the edit.
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  row->addWidget(edit_, 1);
  // Focusing this widget, by tab or setFocus, passes focus on to the text field.
  setFocusProxy(edit_);
}

void SearchField::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-point inset puts the 1-point stroke on pixel centres inside the widget, so no side is
  // clipped.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, Palette::fill());
  painter.setPen(QPen(Palette::stroke(), 1));
  painter.drawPath(shape);
}

}  // namespace murmelo
