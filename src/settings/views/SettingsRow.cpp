/*
 * Builds one settings row: a medium-weight title over a wrapping caption on the left, which takes
 * the spare width, and the optional trailing control centred on the right. The caption label is
 * kept so setDescription can change it later. paintEvent draws a one-pixel separator along the
 * bottom unless the row is the last of its group.
 */
#include "settings/views/SettingsRow.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "settings/views/SettingsPage.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {

SettingsRow::SettingsRow(const QString& title, const QString& desc, QWidget* trailing, bool isLast,
                         QWidget* parent)
    : QWidget(parent), trailing_(trailing), isLast_(isLast) {
  auto* row = new QHBoxLayout(this);
  // These 14-point top and bottom margins are the row's only vertical spacing, since the page
  // column adds none.
  row->setContentsMargins(0, 14, 0, 14);
  row->setSpacing(16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QFont titleFont = Typography::label();
  titleFont.setWeight(QFont::Medium);
  texts->addWidget(makeTextLabel(title, titleFont, Palette::textPrimary()));
  desc_ = makeTextLabel(desc, Typography::caption(), Palette::textTertiary());
  desc_->setWordWrap(true);
  texts->addWidget(desc_);
  row->addLayout(texts, 1);
  // A null trailing widget leaves a row with text only.
  if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
}

void SettingsRow::setDescription(const QString& desc) {
  desc_->setText(desc);
}
QString SettingsRow::description() const {
  return desc_->text();
}

void SettingsRow::paintEvent(QPaintEvent* /*event*/) {
  if (isLast_) return;
  QPainter painter(this);
  // Drawn at height − 1, inside the row, so the hairline lies within its bottom margin.
  painter.fillRect(QRectF(0, height() - 1, width(), 1), Palette::stroke());
}

}  // namespace murmelo
