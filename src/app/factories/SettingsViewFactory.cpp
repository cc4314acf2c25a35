#include "app/WindowContext.h"
#include "app/WindowFactories.h"
#include "core/Preferences.h"
#include "platform/audio/InputDeviceName.h"
#include "settings/ComponentLicenses.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/SettingsView.h"
#include "transcription/ModelStore.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace murmelo {

namespace {

// The desktop's sound settings: GNOME's and KDE's panels, else the mixer most desktops ship.
void openSoundSettings() {
  for (const char* url : {"settings://sound", "systemsettings://kcm_pulseaudio"}) {
    if (QDesktopServices::openUrl(QUrl(QString::fromLatin1(url)))) return;
  }
  QDesktopServices::openUrl(QUrl(QStringLiteral("application://pavucontrol.desktop")));
}

}  // namespace

std::unique_ptr<QWidget> makeSettingsView(const WindowContext& context) {
  SettingsContext settings{
      .preferences = context.preferences,
      .navigator = context.settingsNav,
      .models = context.models,
      .launchAtLogin = LaunchAtLogin(),
      .restartApplication = context.restartApplication,
      .inputDeviceName = &defaultInputDeviceName,
      .openSoundSettings = &openSoundSettings,
      .shortVersion = QCoreApplication::applicationVersion(),
      .buildNumber = QStringLiteral(MURMELO_BUILD_NUMBER),
      .licensesFile = ComponentLicenses::defaultFilePath(),
  };
  return std::make_unique<SettingsView>(std::move(settings));
}

}  // namespace murmelo
