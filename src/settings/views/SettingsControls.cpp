/*
 * Factories for the settings pages' standard controls. Each one creates a parentless widget, names
 * it after its preference key, sets its width or range, and then hands it to the matching
 * PreferenceBinding call, which ties it to that key in Preferences. The caller takes ownership by
 * putting the control into a layout.
 */
#include "settings/views/SettingsControls.h"

#include "ui/PreferenceBinding.h"
#include "settings/views/ToggleSwitch.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace murmelo::SettingsControls {

ToggleSwitch* toggle(Preferences& prefs, const char* key) {
  auto* control = new ToggleSwitch;
  control->setObjectName(QLatin1String(key));
  PreferenceBinding::bindSwitch(*control, prefs, QLatin1String(key));
  return control;
}

QComboBox* choice(Preferences& prefs, const char* key, std::span<const char* const> options,
                  int width) {
  auto* control = new QComboBox;
  control->setObjectName(QLatin1String(key));
  control->setFixedWidth(width);
  // Each option is both the shown text and the item data, so the stored value is exactly the
  // label: choosing "Small" stores "Small".
  for (const char* option : options) {
    const QString text = QString::fromUtf8(option);
    control->addItem(text, text);
  }
  // Bound after the items exist, so the binding can find the stored choice among them.
  PreferenceBinding::bindChoice(*control, prefs, QLatin1String(key));
  return control;
}

QSlider* slider(Preferences& prefs, const char* key, int minimum, int maximum, double scale,
                int width) {
  auto* control = new QSlider(Qt::Horizontal);
  control->setObjectName(QLatin1String(key));
  // The range is set before binding, so a stored value can be placed within it.
  control->setRange(minimum, maximum);
  control->setFixedWidth(width);
  // The slider works in whole steps from minimum to maximum, and scale goes to the binding along
  // with them.
  PreferenceBinding::bindSlider(*control, prefs, QLatin1String(key), scale);
  return control;
}

QLineEdit* textField(Preferences& prefs, const char* key, const QString& placeholder, int width) {
  auto* control = new QLineEdit;
  control->setObjectName(QLatin1String(key));
  control->setPlaceholderText(placeholder);
  control->setFixedWidth(width);
  PreferenceBinding::bindText(*control, prefs, QLatin1String(key));
  return control;
}

}  // namespace murmelo::SettingsControls
