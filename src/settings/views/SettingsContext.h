#pragma once

#include "platform/autostart/LaunchAtLogin.h"

#include <QString>
#include <functional>

namespace murmelo {

class ModelStore;
class Preferences;
class SettingsNavigator;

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
  // Opens the desktop's sound input settings.
  std::function<void()> openSoundSettings;
  // The About page: the program's version and build, and the build's list of components.
  QString shortVersion;
  QString buildNumber;
  QString licensesFile;
};

}  // namespace murmelo
