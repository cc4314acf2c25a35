/*
 * Assembles a SettingsContext from the window context and a few platform helpers, then moves it
 * into a new settings view. Shared services come from the window context. The version strings, the
 * licenses file path, the input device lookup and the sound-settings launcher are filled in here.
 */
#include "app/WindowContext.h"
#include "app/WindowFactories.h"
#include "core/Preferences.h"
#include "platform/audio/InputDeviceName.h"
#include "platform/desktop/SoundSettingsLauncher.h"
#include "settings/ComponentLicenses.h"
#include "hotkey/DesktopKeyBinding.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/SettingsView.h"
#include "transcription/ModelStore.h"
#include "overlay/views/OverlayStylePicker.h"

#include <QCoreApplication>

namespace murmelo {

namespace {

// Hands the launcher the value of XDG_CURRENT_DESKTOP and returns whatever it reports.
bool openSoundSettings() {
  return SoundSettingsLauncher::open(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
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
      .transcription = &context.transcription,
      .keyBinding = DesktopKeyBinding::forThisSession(),
      .liveTextVerdict = context.liveTextVerdict,
      .makeOverlayStylePicker = &makeOverlayStylePicker,
  };
  // The key binding is made fresh for this session, so the trigger already bound in the window
  // context is copied onto it before the settings are moved into the view.
  settings.keyBinding.portalTrigger = context.boundTrigger;
  return std::make_unique<SettingsView>(std::move(settings));
}

}  // namespace murmelo
