/*
 * Builds the General settings page as a column of rows, each binding one control to a preference
 * key, with the overlay style picker added below only when the context supplies a factory for it.
 * The launch-at-login switch stores its preference and also calls setEnabled on a copy of the
 * context's launchAtLogin object. On every show, the preference is set back to what that object
 * reports. The live-text row is matched to the context's verdict at construction and again on
 * every show, so its text and control follow the loaded model.
 */
#include "settings/views/GeneralTab.h"

#include "platform/autostart/LaunchAtLogin.h"
#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/Typography.h"
#include "ui/PreferenceBinding.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsControls.h"
#include "settings/views/SettingsRow.h"
#include "settings/views/ToggleSwitch.h"
#include "ui/TextLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace murmelo {
namespace {

// Kept as a named constant because takeUpLiveTextVerdict puts it back whenever a verdict says the
// model keeps up, replacing an earlier reason.
const QString liveTextDescription = QStringLiteral("Your newest words beside the overlay");

}  // namespace

GeneralTab::GeneralTab(const SettingsContext& context, QWidget* parent)
    : SettingsPage(QStringLiteral("General"),
                   QStringLiteral("Launch behavior and basic preferences."), parent),
      context_(context) {
  Preferences& prefs = context.preferences;
  auto* login = new ToggleSwitch;
  login->setObjectName(QLatin1String(keys::launchAtLogin));
  // The init-capture copies context.launchAtLogin, and mutable is needed because a lambda's
  // captured copies are otherwise const, so setEnabled could not be called on them.
  PreferenceBinding::bindSwitch(
      *login, prefs, QLatin1String(keys::launchAtLogin),
      [launch = context.launchAtLogin](bool on) mutable { launch.setEnabled(on); });
  addRow(QStringLiteral("Launch at login"), QStringLiteral("Start Murmelo when you log in"), login);

  addRow(QStringLiteral("Tray icon style"), QStringLiteral("How the icon looks in the tray"),
         SettingsControls::choice(prefs, keys::iconStyle, kIconStyles, 180));
  addRow(QStringLiteral("Play sound on paste"), QStringLiteral("Subtle tick when text is inserted"),
         SettingsControls::toggle(prefs, keys::playSoundOnPaste));
  addRow(QStringLiteral("Show recording overlay"), QStringLiteral("Hide for invisible mode"),
         SettingsControls::toggle(prefs, keys::showOverlay));
  // The row pointer is kept so takeUpLiveTextVerdict can later rewrite its description and enable
  // or disable its trailing control.
  liveTextRow_ = addRow(QStringLiteral("Show words while speaking"), liveTextDescription,
                        SettingsControls::toggle(prefs, keys::overlayLiveText));
  // Must come after the row exists, since the method dereferences liveTextRow_ whenever a verdict
  // source is present.
  takeUpLiveTextVerdict();
  addRow(QStringLiteral("Overlay position"), QStringLiteral("Where the overlay appears on screen"),
         SettingsControls::choice(prefs, keys::overlayPosition, kOverlayPositions, 180),
         /*isLast=*/true);

  // The style picker is optional: without a factory, the page ends after the position row.
  if (context.makeOverlayStylePicker) addOverlayStyles(context.makeOverlayStylePicker(prefs));
  finish();
}

void GeneralTab::addOverlayStyles(QWidget* picker) {
  addSpacing(14);
  QFont headerFont = Typography::label();
  headerFont.setWeight(QFont::Medium);
  addWidget(makeTextLabel(QStringLiteral("Overlay style"), headerFont, Palette::textPrimary()));
  addSpacing(2);
  addWidget(
      makeTextLabel(QStringLiteral("Tap a card to switch. Takes effect on the next dictation."),
                    Typography::caption(), Palette::textTertiary()));
  addSpacing(10 + 4);
  addWidget(picker);
  addSpacing(4 + 8);
}

void GeneralTab::showEvent(QShowEvent* event) {
  // Login status is read first, so the switch shows any change made outside the app before the
  // page appears. The verdict is read again because it may differ from the one seen at
  // construction.
  takeUpLoginStatus();
  takeUpLiveTextVerdict();
  SettingsPage::showEvent(event);
}

void GeneralTab::takeUpLiveTextVerdict() {
  // Without a verdict source, the row keeps its default text and stays enabled.
  if (!context_.liveTextVerdict) return;
  const LivePassBudget::Verdict verdict = context_.liveTextVerdict();
  // Example: a verdict with keepsUp false shows its reason and disables the toggle. A later
  // verdict with keepsUp true restores liveTextDescription and enables the toggle again.
  liveTextRow_->setDescription(verdict.keepsUp ? liveTextDescription : verdict.reason);
  liveTextRow_->trailing()->setEnabled(verdict.keepsUp);
}

// The switch shows what the desktop will really do at the next login, which the user may
// have changed elsewhere; this write does not register anything.
void GeneralTab::takeUpLoginStatus() {
  Preferences& prefs = context_.preferences;
  const bool enabled = context_.launchAtLogin.isEnabled();
  // Writes only when the stored value differs from what the desktop reports.
  if (prefs.boolean(QLatin1String(keys::launchAtLogin)) != enabled) {
    prefs.set(QLatin1String(keys::launchAtLogin), enabled);
  }
}

}  // namespace murmelo
