#pragma once

#include "settings/views/ToggleSwitch.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <span>

namespace murmelo {

class Preferences;

// The standard controls of the settings pages, each made already bound to its key (see
// PreferenceBinding) and named after it, so tests and scripts find a control by its key.
namespace SettingsControls {

ToggleSwitch* toggle(Preferences& prefs, const char* key);
// A pop-up without label over choices shown and stored as the same text.
QComboBox* choice(Preferences& prefs, const char* key, std::span<const char* const> options,
                  int width);
QSlider* slider(Preferences& prefs, const char* key, int minimum, int maximum, double scale,
                int width);
QLineEdit* textField(Preferences& prefs, const char* key, const QString& placeholder, int width);

}  // namespace SettingsControls

}  // namespace murmelo
