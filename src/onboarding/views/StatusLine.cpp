/*
 * Shows one status on a page: a symbol and a wrapping sentence in the same colour, with an
 * optional caption below. showGood and showProblem only choose the symbol and colour; show sets
 * all three labels and hides the caption when it is empty.
 */
#include "onboarding/views/StatusLine.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"
#include "onboarding/views/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace murmelo {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  symbol_ = PageParts::label({}, SymbolFont::font(15), Palette::green(), this);
  text_ = PageParts::label({}, Typography::body(), Palette::green(), this);
  text_->setWordWrap(true);
  // Top alignment keeps the symbol beside the first line when the sentence wraps.
  row->addWidget(symbol_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  column->addLayout(row);
  detail_ = PageParts::label({}, Typography::caption(), Palette::textTertiary(), this);
  detail_->setWordWrap(true);
  // The caption is indented by the symbol's width plus the row's 8-pixel spacing, so it starts
  // under the sentence and not under the symbol.
  detail_->setContentsMargins(
      int(SymbolFont::measure(QStringLiteral("checkmark.circle.fill"), 15).width()) + 8, 0, 0, 0);
  column->addWidget(detail_);
}

void StatusLine::show(const QString& symbol, const QColor& colour, const QString& text,
                      const QString& detail) {
  symbol_->setText(SymbolFont::glyph(symbol));
  for (QLabel* label : {symbol_, text_}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
  }
  text_->setText(text);
  detail_->setText(detail);
  // An empty detail hides the caption, so it adds no empty line under the sentence.
  detail_->setVisible(!detail.isEmpty());
}

void StatusLine::showGood(const QString& text, const QString& detail) {
  show(QStringLiteral("checkmark.circle.fill"), Palette::green(), text, detail);
}

void StatusLine::showProblem(const QString& text, const QString& detail) {
  show(QStringLiteral("exclamationmark.triangle"), Palette::amber(), text, detail);
}

QString StatusLine::text() const {
  return text_->text();
}

}  // namespace murmelo
