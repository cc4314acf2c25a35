/*
 * Builds the Audio settings page: the input device row with an elided name and a button to the
 * desktop's sound settings. Below it come a help line shown only after opening those settings
 * fails, an input-level hint, and two controls tied to preferences. The device name comes from a
 * context callback each time the tab is shown. Both context callbacks may be unset, and each use
 * checks for that.
 */
#include "settings/views/AudioTab.h"

#include "ui/ElidedLabel.h"

#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "ui/CapsuleButton.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsControls.h"
#include "ui/SymbolView.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace murmelo {

AudioTab::AudioTab(const SettingsContext& context, QWidget* parent)
    : SettingsPage(QStringLiteral("Audio"), QStringLiteral("Input device and signal processing."),
                   parent),
      context_(context) {
  Preferences& prefs = context.preferences;
  auto* device = new QWidget;
  // The fixed width makes a long device name elide instead of widening the row.
  device->setFixedWidth(260);
  auto* deviceRow = new QHBoxLayout(device);
  deviceRow->setContentsMargins(0, 0, 0, 0);
  deviceRow->setSpacing(8);
  // Cut at the end when long: the start of a device name is what tells devices apart.
  deviceName_ = new ElidedLabel(QStringLiteral("—"));
  // The placeholder "—" stays only until the first showing replaces it.
  deviceName_->setFont(Typography::label());
  QPalette namePalette = deviceName_->palette();
  namePalette.setColor(QPalette::WindowText, Palette::textPrimary());
  deviceName_->setPalette(namePalette);
  deviceName_->setObjectName(QStringLiteral("inputDeviceName"));
  deviceName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* open = new CapsuleButton(QStringLiteral("Open Sound…"), CapsuleButton::Fill::outline);
  open->setPadding(10, 5);
  // Opening goes through the context's callback; see openSoundSettings for what a failure shows.
  connect(open, &QAbstractButton::clicked, this, &AudioTab::openSoundSettings);
  deviceRow->addWidget(deviceName_, 1);
  deviceRow->addWidget(open);
  addRow(QStringLiteral("Input device"),
         QStringLiteral("Changes to the desktop's default input apply automatically."), device);
  soundHelp_ = makeTextLabel(
      QStringLiteral("No sound settings program answered. Choose the input in your desktop's "
                     "settings (Sound), or install PulseAudio Volume Control (pavucontrol)."),
      Typography::caption(), Palette::textSecondary());
  soundHelp_->setObjectName(QStringLiteral("soundSettingsHelp"));
  soundHelp_->setWordWrap(true);
  // Stays hidden until an attempt to open the sound settings fails.
  soundHelp_->hide();
  addWidget(soundHelp_);

  addRow(
      QStringLiteral("Input level"),
      QStringLiteral("Live levels show on the recording overlay itself when you hold the hotkey."),
      new SymbolView(Symbol::waveform, 14, Palette::textTertiary()));
  addRow(QStringLiteral("Noise suppression"),
         QStringLiteral("Echo cancel + noise reduction + auto gain (voice processing)."),
         SettingsControls::toggle(prefs, keys::audioNoiseSuppression));
  addRow(QStringLiteral("Auto-pause on silence"),
         QStringLiteral("Stop recording after N ms of silence (0 = disabled)."),
         SettingsControls::textField(prefs, keys::audioAutoPauseMs, QStringLiteral("0"), 80),
         /*isLast=*/true);
  finish();
}

QString AudioTab::currentDeviceName() const {
  // The untruncated name, unlike shownDeviceName, which returns the possibly cut text.
  return deviceName_->fullText();
}

QString AudioTab::shownDeviceName() const {
  return deviceName_->text();
}

void AudioTab::openSoundSettings() {
  // An unset callback counts as not opened, so the help shows. A later successful open hides help
  // left by an earlier failure.
  const bool opened = context_.openSoundSettings && context_.openSoundSettings();
  soundHelp_->setVisible(!opened);
}

void AudioTab::showEvent(QShowEvent* event) {
  // Refreshed on every showing, so a default input changed while the window was hidden shows up
  // when the tab next appears.
  refreshDeviceName();
  SettingsPage::showEvent(event);
}

void AudioTab::refreshDeviceName() {
  const QString name = context_.inputDeviceName ? context_.inputDeviceName() : QString();
  // An empty or missing name shows "No input devices". The tooltip gets the raw name, which is
  // empty then, so no tooltip appears.
  deviceName_->setFullText(name.isEmpty() ? QStringLiteral("No input devices") : name);
  deviceName_->setToolTip(name);
}

}  // namespace murmelo
