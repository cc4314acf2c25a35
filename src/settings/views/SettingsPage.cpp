/*
 * Lays out a settings page as a transparent, vertically scrolling column. The heading, the
 * subtitle and 24 points of space come first. The page then appends rows, spacing and widgets
 * through addRow, addSpacing and addWidget, and finish closes the column with a stretch.
 * controlStyleSheet turns palette colours into one Qt style sheet for combo boxes, fields,
 * sliders, scroll bars and tool buttons, with css formatting each colour for it.
 */
#include "settings/views/SettingsPage.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "settings/views/SettingsRow.h"
#include "ui/TextLabel.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace murmelo {

namespace {

// Formats a colour as a CSS rgba() value with 0–255 channels and the alpha to three decimals:
// opaque white becomes "rgba(255, 255, 255, 1.000)".
QString css(const QColor& colour) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(colour.alphaF(), 0, 'f', 3);
}

}  // namespace

SettingsPage::SettingsPage(const QString& heading, const QString& subtitle, QWidget* parent)
    : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Resizable, so the content follows the viewport's width. With the horizontal bar always off,
  // wide text wraps instead of scrolling sideways.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Neither the viewport nor the content fills its background, so the window's painted background
  // shows through.
  viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(36, 32, 36, 32);
  // Zero spacing: gaps come only from explicit addSpacing calls and each row's own margins.
  column_->setSpacing(0);
  column_->addWidget(makeTextLabel(heading, Typography::title(), Palette::textPrimary()));
  column_->addWidget(makeTextLabel(subtitle, Typography::label(), Palette::textSecondary()));
  column_->addSpacing(24);
  setWidget(content);
}

SettingsRow* SettingsPage::addRow(const QString& title, const QString& desc, QWidget* trailing,
                                  bool isLast) {
  // The row is made unparented, and adding it to the column parents it to the content widget.
  auto* row = new SettingsRow(title, desc, trailing, isLast);
  column_->addWidget(row);
  return row;
}

void SettingsPage::addSpacing(int spacing) {
  column_->addSpacing(spacing);
}

void SettingsPage::addWidget(QWidget* widget, Qt::Alignment alignment) {
  column_->addWidget(widget, 0, alignment);
}

void SettingsPage::finish() {
  // Anything added after this goes below the stretch and is pushed to the bottom, so finish must
  // follow the last row.
  column_->addStretch(1);
}

// The placeholders map to the arg() order: %1 text, %2 fill, %3 border, %4 focus, %5 raised, %6
// violet. Reordering the arguments recolours the controls.
QString SettingsPage::controlStyleSheet() {
  const QString text = css(Palette::textPrimary());
  const QString fill = css(Palette::white(0.06));
  const QString border = css(Palette::white(0.12));
  const QString focus = css(Palette::violetLight());
  const QString raised = css(Palette::backgroundRaised());
  const QString violet = css(Palette::violet());
  // The final rule makes the scroll area, its viewport and its content transparent, to match the
  // unfilled backgrounds set in the constructor.
  return QStringLiteral(
             "QComboBox, QLineEdit { color: %1; background: %2; border: 1px solid %3;"
             "  border-radius: 6px; padding: 4px 8px; selection-background-color: %6; }"
             "QComboBox:focus, QLineEdit:focus { border-color: %4; }"
             "QComboBox::drop-down { border: none; width: 18px; }"
             "QComboBox QAbstractItemView { color: %1; background: %5; border: 1px solid %3;"
             "  selection-background-color: %6; outline: none; }"
             "QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }"
             "QSlider::sub-page:horizontal { background: %6; border-radius: 2px; }"
             "QSlider::handle:horizontal { background: %1; width: 14px; height: 14px;"
             "  margin: -5px 0; border-radius: 7px; }"
             "QScrollBar:vertical { background: transparent; width: 8px; }"
             "QScrollBar::handle:vertical { background: %3; border-radius: 4px; min-height: 24px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
             "QToolButton { color: %1; border: none; background: transparent; }"
             "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget {"
             "  background: transparent; border: none; }")
      .arg(text, fill, border, focus, raised, violet);
}

}  // namespace murmelo
