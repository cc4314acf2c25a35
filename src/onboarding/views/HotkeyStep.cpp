/*
 * Builds the hotkey page: a card holding a large lit keycap for the chosen key, one checkable chip
 * per supported option, and the desktop trigger panel. The stored key preference is the page's
 * only state. Clicking a chip stores its option id, then showChoice reads the preference back and
 * redraws the chips and keycap from it, so the page shows what is stored rather than what was
 * clicked.
 */
#include "onboarding/views/HotkeyStep.h"

#include "hotkey/HotkeyManager.h"
#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/Typography.h"
#include "onboarding/views/PageParts.h"
#include "ui/Keycap.h"
#include "hotkey/views/DesktopTriggerPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace murmelo {
namespace {

// A stored id that matches no option, including an unset one, reads as the first option, so some
// key is always shown as chosen.
QString currentOptionID(const Preferences& preferences) {
  const QString stored = preferences.string(QLatin1String(keys::hotkeyKeyID));
  for (const HotkeyManager::Option& option : HotkeyManager::options()) {
    if (option.id == stored) return option.id;
  }
  return HotkeyManager::options().front().id;
}

}  // namespace

HotkeyStep::HotkeyStep(Preferences& preferences, DesktopKeyBinding keyBinding, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  const QString secondary = Palette::textSecondary().name(QColor::HexArgb);
  const QString primary = Palette::textPrimary().name(QColor::HexArgb);
  column->addWidget(PageParts::head(
      QStringLiteral("Choose your hotkey"),
      QStringLiteral("<span style=\"color:%1\">Hold this key anywhere to record. We recommend "
                     "</span><b style=\"color:%2\">Left Alt</b><span style=\"color:%1\"> — "
                     "easy to hold with your thumb.</span>")
          .arg(secondary, primary),
      this));

  auto* panelColumn = new QVBoxLayout;
  panelColumn->setSpacing(16);
  keycapRow_ = new QHBoxLayout;
  keycapRow_->setAlignment(Qt::AlignHCenter);
  panelColumn->addLayout(keycapRow_);
  QLabel* hint = PageParts::label(QStringLiteral("Press the key now to test"), Typography::label(),
                                  Palette::textSecondary(), this);
  hint->setAlignment(Qt::AlignCenter);
  panelColumn->addWidget(hint);
  panel_ = PageParts::card(panelColumn, 40, 40, this);
  column->addWidget(panel_);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  for (const HotkeyManager::Option& option : HotkeyManager::options()) {
    CapsuleButton* chip = PageParts::outlineButton(option.display, this);
    // The object name carries the option id; chip() and showChoice find and check chips by it.
    chip->setObjectName(option.id);
    chip->setCheckable(true);
    connect(chip, &QAbstractButton::clicked, this, [this, id = option.id] { choose(id); });
    chips->addWidget(chip);
    chips_ << chip;
  }
  chips->addStretch(1);
  column->addLayout(chips);
  desktopTrigger_ = new DesktopTriggerPanel(preferences_, std::move(keyBinding), this);
  column->addWidget(desktopTrigger_);
  column->addStretch(1);
  // Draws the initial keycap and checked chip from the stored preference.
  showChoice();
}

QStringList HotkeyStep::chipTexts() const {
  QStringList texts;
  for (const CapsuleButton* chip : chips_) texts << chip->text();
  return texts;
}

CapsuleButton* HotkeyStep::chip(const QString& optionID) const {
  for (CapsuleButton* chip : chips_) {
    if (chip->objectName() == optionID) return chip;
  }
  return nullptr;
}

void HotkeyStep::choose(const QString& optionID) {
  preferences_.set(QLatin1String(keys::hotkeyKeyID), optionID);
  showChoice();
}

void HotkeyStep::showChoice() {
  const QString current = currentOptionID(preferences_);
  for (CapsuleButton* chip : chips_) chip->setChecked(chip->objectName() == current);
  for (const HotkeyManager::Option& option : HotkeyManager::options()) {
    if (option.id == current) keycapLabel_ = option.display;
  }
  // The keycap is rebuilt rather than relabelled. Deleting the old one also takes it out of
  // keycapRow_, and the new one is added in its place, so the row holds one keycap at a time. On
  // the first call keycap_ is null, and deleting null does nothing.
  delete keycap_;
  keycap_ = new Keycap(keycapLabel_, true, KeycapSize::large, panel_);
  keycapRow_->addWidget(keycap_);
}

}  // namespace murmelo
