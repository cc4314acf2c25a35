/*
 * Lays out a fixed-width dialog from a KeyHelp: title, body, an optional command row with a Copy
 * button, a footnote, and a Close button that accepts the dialog. The parameterless constructor
 * builds the help for the running session and desktop; the other shows whatever help it is given.
 */
#include "hotkey/views/KeyHelpDialog.h"

#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {
namespace {

// Colour is set through the WindowText role of the label's own palette, so only this label
// changes.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QWidget* makeCommandRow(const QString& command) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = makeLabel(command, Typography::monoLabel(), Palette::textPrimary());
  // Selectable by mouse so the command can also be copied by hand.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setObjectName(QStringLiteral("command"));
  // Auto fill paints the Window role, which makes the raised background show behind the command.
  text->setAutoFillBackground(true);
  QPalette palette = text->palette();
  palette.setColor(QPalette::Window, Palette::backgroundRaised());
  text->setPalette(palette);
  text->setMargin(10);
  auto* copy = new QPushButton(QStringLiteral("Copy"));
  copy->setFont(Typography::label());
  // The button is the context object, so the connection ends with it; the command is captured by
  // value, and the button reads Copied for good after the first click.
  QObject::connect(copy, &QPushButton::clicked, copy, [copy, command] {
    QGuiApplication::clipboard()->setText(command);
    copy->setText(QStringLiteral("Copied"));
  });
  layout->addWidget(text, 1);
  layout->addWidget(copy);
  return row;
}

}  // namespace

KeyHelpDialog::KeyHelpDialog(QWidget* parent)
    : KeyHelpDialog(KeyHelp::forSession(KeyHelp::currentSession(), KeyHelp::currentDesktop()),
                    parent) {}

KeyHelpDialog::KeyHelpDialog(const KeyHelp& help, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Push-to-talk key not available"));
  setFixedWidth(width);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::backgroundDeep());
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 28, 28, 24);
  layout->setSpacing(14);
  layout->addWidget(makeLabel(help.title, Typography::title(), Palette::textPrimary()));
  layout->addWidget(makeLabel(help.body, Typography::body(), Palette::textSecondary()));
  // A help without a command gets no command row.
  if (!help.command.isEmpty()) layout->addWidget(makeCommandRow(help.command));
  layout->addWidget(makeLabel(help.footnote, Typography::caption(), Palette::textTertiary()));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setFont(Typography::label());
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

}  // namespace murmelo
