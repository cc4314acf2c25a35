/*
 * Builds the Hotkey settings page. It has a key picker filled from HotkeyManager's options and
 * bound to the key preference, a framed panel about the desktop's own trigger, and then rows for
 * toggle mode, minimum hold and start sound. The minimum-hold row has no fixed description. It
 * follows the hold preference and rewrites its text through minimumHoldDescription when that value
 * changes.
 */
#include "settings/views/HotkeyTab.h"

#include "hotkey/HotkeyManager.h"
#include "core/Preferences.h"
#include "hotkey/views/DesktopTriggerPanel.h"
#include "ui/PreferenceBinding.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsControls.h"
#include "settings/views/SettingsRow.h"

#include <QComboBox>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace murmelo {

HotkeyTab::HotkeyTab(const SettingsContext& context, QWidget* parent)
    : SettingsPage(QStringLiteral("Hotkey"),
                   QStringLiteral("Hold this key to dictate. Anywhere on your desktop."), parent) {
  Preferences& prefs = context.preferences;
  auto* key = new QComboBox;
  key->setObjectName(QLatin1String(keys::hotkeyKeyID));
  key->setFixedWidth(200);
  for (const HotkeyManager::Option& option : HotkeyManager::options()) {
    // The user sees the display text, while the option id is stored as the item's data.
    key->addItem(option.display, option.id);
  }
  PreferenceBinding::bindChoice(*key, prefs, QLatin1String(keys::hotkeyKeyID));
  addRow(QStringLiteral("Push-to-talk key"),
         QStringLiteral("Pick a modifier key. Avoid ones you use for other shortcuts."), key);
  addDesktopTrigger(context);

  addRow(QStringLiteral("Toggle mode"),
         QStringLiteral("Tap once to start recording, tap again to stop (instead of holding)."),
         SettingsControls::toggle(prefs, keys::hotkeyToggleMode));

  SettingsRow* hold =
      addRow(QStringLiteral("Minimum hold time"), QString(),
             SettingsControls::slider(prefs, keys::hotkeyMinHoldMs, 0, 500, 1, 160));
  // The lambda keeps a reference to prefs, so the context's preferences must outlive this row.
  PreferenceBinding::follow(*hold, prefs, QLatin1String(keys::hotkeyMinHoldMs), [hold, &prefs] {
    hold->setDescription(
        minimumHoldDescription(prefs.number(QLatin1String(keys::hotkeyMinHoldMs))));
  });

  addRow(QStringLiteral("Play sound on start"), QStringLiteral("Audio cue when recording begins"),
         SettingsControls::toggle(prefs, keys::hotkeySoundOnStart), /*isLast=*/true);
  finish();
}

// Under the key it was chosen for: what the desktop binds instead, where it binds the key.
void HotkeyTab::addDesktopTrigger(const SettingsContext& context) {
  auto* panel = new DesktopTriggerPanel(context.preferences, context.keyBinding);
  auto* frame = new QWidget;
  auto* layout = new QVBoxLayout(frame);
  // Margins of 4 above and 12 below set the panel apart from the key row and the row that follows.
  layout->setContentsMargins(0, 4, 0, 12);
  layout->addWidget(panel);
  // The frame is always added but hidden when the panel does not apply. Its visibility is set only
  // here, once, at construction.
  frame->setVisible(panel->applies());
  addWidget(frame);
}

QString HotkeyTab::minimumHoldDescription(double milliseconds) {
  // NaN and infinity become 0, and other values are truncated toward zero, so 120.9 gives 120.
  // With 'f' and zero decimals, no later rounding can turn that into 121.
  const double whole = std::isfinite(milliseconds) ? std::trunc(milliseconds) : 0;
  return QStringLiteral("%1 ms — short taps are ignored to prevent accidents.")
      .arg(QString::number(whole, 'f', 0));
}

}  // namespace murmelo
