#pragma once

#include "dictation/LivePassBudget.h"
#include "platform/autostart/LaunchAtLogin.h"
#include "hotkey/DesktopKeyBinding.h"

#include <QString>
#include <functional>

class QWidget;

namespace murmelo {

class ModelStore;
class Preferences;
class SettingsNavigator;
class TranscriptionService;

// What the settings pages work with. The program hands in its own services; tests and the
// screenshot command hand in ones over temporary files.
struct SettingsContext {
  Preferences& preferences;
  SettingsNavigator& navigator;
  ModelStore& models;
  LaunchAtLogin launchAtLogin;
  // Starts the program again (the model page's restart banner).
  std::function<void()> restartApplication;
  // The name of the sound server's default input, or empty when there is no input at all.
  std::function<QString()> inputDeviceName;
  // Opens the desktop's sound input settings; false when no program for them answered.
  std::function<bool()> openSoundSettings;
  // The About page: the program's version and build, and the build's list of components.
  QString shortVersion;
  QString buildNumber;
  QString licensesFile;
  // The engine, which follows the model choice; absent (screenshots), the model page asks
  // for a restart instead.
  TranscriptionService* transcription = nullptr;
  // Who binds the push-to-talk key in this session; Murmelo itself unless told otherwise.
  DesktopKeyBinding keyBinding = {};
  // Whether words can be shown while the key is held, and why not; absent: they can.
  std::function<LivePassBudget::Verdict()> liveTextVerdict = {};
  // The overlay's style cards for the General page, made by the overlay's own code; absent,
  // the page shows no picker.
  std::function<QWidget*(Preferences&)> makeOverlayStylePicker = {};
};

}  // namespace murmelo
