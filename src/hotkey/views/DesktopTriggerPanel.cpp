/*
 * Builds the panel that tells how the desktop triggers dictation for the chosen key: a keyboard
 * symbol, three wrapped labels and an add button in one row, drawn on a rounded card. refresh()
 * asks the binding for a DesktopTrigger from the preferences and the last-read GNOME shortcut and
 * rewrites the labels and button. addShortcut() asks the binding to add the trigger's accelerator,
 * rereads the shortcut and refreshes. Changes to either followed preference call refresh().
 */
#include "hotkey/views/DesktopTriggerPanel.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/SymbolView.h"
#include "ui/Typography.h"
#include "ui/CapsuleButton.h"
#include "ui/PreferenceBinding.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace murmelo {
namespace {

QLabel* wrapped(const QString& name, const QFont& font, const QColor& colour) {
  // Starts empty; refresh() and addShortcut() fill it.
  QLabel* label = makeTextLabel(QString(), font, colour);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

DesktopTriggerPanel::DesktopTriggerPanel(Preferences& preferences, DesktopKeyBinding binding,
                                         QWidget* parent)
    : QWidget(parent), preferences_(preferences), binding_(std::move(binding)) {
  setObjectName(QStringLiteral("desktopTrigger"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  row->addWidget(new SymbolView(Symbol::keyboard, 16, Palette::violetLight()), 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  line_ = wrapped(QStringLiteral("trigger"), Typography::label(), Palette::textPrimary());
  detail_ = wrapped(QStringLiteral("detail"), Typography::caption(), Palette::textSecondary());
  error_ = wrapped(QStringLiteral("error"), Typography::caption(), Palette::errorText());
  text->addWidget(line_);
  text->addWidget(detail_);
  text->addWidget(error_);
  row->addLayout(text, 1);
  add_ = new CapsuleButton(QString(), CapsuleButton::Fill::brand);
  add_->setObjectName(QStringLiteral("addShortcut"));
  connect(add_, &QAbstractButton::clicked, this, &DesktopTriggerPanel::addShortcut);
  row->addWidget(add_, 0, Qt::AlignVCenter);
  error_->hide();

  // The bound shortcut is read here and otherwise only after a successful add.
  if (binding_.boundShortcut) boundShortcut_ = binding_.boundShortcut();
  // Visibility is settled once from the binder; refresh() changes only the labels, the add button
  // and the error.
  setVisible(applies());
  PreferenceBinding::follow(*this, preferences_, QLatin1String(keys::hotkeyKeyID),
                            [this] { refresh(); });
  PreferenceBinding::follow(*this, preferences_, QLatin1String(keys::hotkeyToggleMode),
                            [this] { refresh(); });
}

QString DesktopTriggerPanel::line() const {
  return line_->text();
}

QString DesktopTriggerPanel::error() const {
  // isVisibleTo rather than isVisible, so the error reads the same while the panel itself is
  // hidden or not yet shown.
  return error_->isVisibleTo(this) ? error_->text() : QString();
}

void DesktopTriggerPanel::refresh() {
  trigger_ = binding_.trigger(preferences_, boundShortcut_);
  line_->setText(trigger_.sentence());
  detail_->setText(trigger_.explanation());
  // Nothing starts dictation on GNOME until the user adds the shortcut.
  const bool offer = trigger_.offered && binding_.addShortcut;
  add_->setText(QStringLiteral("Add %1").arg(trigger_.trigger));
  add_->setVisible(offer);
  error_->hide();  // about a chord no longer offered
}

void DesktopTriggerPanel::addShortcut() {
  QString why;
  const QString wanted = trigger_.accelerator;
  if (!binding_.addShortcut(wanted, why)) {
    error_->setText(QStringLiteral("Could not add %1: %2.").arg(trigger_.trigger, why));
    error_->show();
    return;
  }
  // Without a boundShortcut reader the requested accelerator is taken as kept.
  boundShortcut_ = binding_.boundShortcut ? binding_.boundShortcut() : wanted;
  // Reported as added but not there: say so rather than show a shortcut that never runs.
  if (boundShortcut_.isEmpty()) {
    error_->setText(
        QStringLiteral("GNOME did not keep the shortcut %1; add it in Settings › Keyboard.")
            .arg(trigger_.trigger));
    error_->show();
    return;
  }
  error_->hide();
  refresh();
}

void DesktopTriggerPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Palette::stroke(), 1));
  painter.setBrush(Palette::fill());
  // Inset by half a pixel so the 1-pixel stroke falls on whole pixels inside the widget instead of
  // being clipped at its edges.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace murmelo
