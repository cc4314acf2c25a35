#pragma once

#include <QString>
#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QObject;
class QSlider;

namespace murmelo {

class Preferences;

// Ties a settings control to one preference key both ways: the control starts at the stored
// value (the key's default while it is absent), every change the user makes is written at
// once, and a change of the key from anywhere else (another view, another process) moves the
// control without writing back. The connections end with the control.
namespace PreferenceBinding {

// A switch over a Boolean key. `onUserChange` runs after the write, only for the user's own
// changes (not for the initial value nor for changes from elsewhere).
void bindSwitch(QAbstractButton& control, Preferences& prefs, const QString& key,
                std::function<void(bool)> onUserChange = {});

// A pop-up over a string key: each item's data is the stored text. A stored value that names
// no item leaves the pop-up without a selection.
void bindChoice(QComboBox& control, Preferences& prefs, const QString& key);

// A slider over a number key: the slider's integer position is the value times `scale`.
void bindSlider(QSlider& control, Preferences& prefs, const QString& key, double scale = 1.0);

// A free-text field over a string key, stored on every keystroke, unvalidated.
void bindText(QLineEdit& control, Preferences& prefs, const QString& key);

// Calls `update` now and whenever `key` changes, for as long as `context` lives.
void follow(QObject& context, Preferences& prefs, const QString& key,
            const std::function<void()>& update);

}  // namespace PreferenceBinding

}  // namespace murmelo
