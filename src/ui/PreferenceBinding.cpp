/*
 * Connects settings widgets to Preferences keys in both directions. Each bind function uses
 * follow() to set the widget from the store now and on every change of its key, and connects a
 * widget signal that writes back. A programmatic update never writes back, because the widget's
 * signals are blocked while it is set and the write-back signals are ones the setters do not emit.
 */
#include "ui/PreferenceBinding.h"

#include "core/Preferences.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

namespace murmelo::PreferenceBinding {

void follow(QObject& context, Preferences& prefs, const QString& key,
            const std::function<void()>& update) {
  update();
  // The connection's context is the widget, so it ends when the widget is destroyed; key and
  // update are copied into the lambda.
  QObject::connect(&prefs, &Preferences::changed, &context, [key, update](const QString& changed) {
    if (changed == key) update();
  });
}

void bindSwitch(QAbstractButton& control, Preferences& prefs, const QString& key,
                std::function<void(bool)> onUserChange) {
  control.setCheckable(true);
  follow(control, prefs, key, [&control, &prefs, key] {
    const QSignalBlocker quiet(control);
    control.setChecked(prefs.boolean(key));
  });
  // clicked, unlike toggled, comes only from the user (mouse, keyboard or click()).
  QObject::connect(&control, &QAbstractButton::clicked, &control,
                   [&prefs, key, onUserChange = std::move(onUserChange)](bool checked) {
                     prefs.set(key, checked);
                     if (onUserChange) onUserChange(checked);
                   });
}

void bindChoice(QComboBox& control, Preferences& prefs, const QString& key) {
  follow(control, prefs, key, [&control, &prefs, key] {
    const QSignalBlocker quiet(control);
    // findData gives -1 for a value that no item holds, which clears the selection.
    control.setCurrentIndex(control.findData(prefs.string(key)));
  });
  QObject::connect(&control, &QComboBox::activated, &control, [&control, &prefs, key](int index) {
    if (index >= 0) prefs.set(key, control.itemData(index).toString());
  });
}

void bindSlider(QSlider& control, Preferences& prefs, const QString& key, double scale) {
  follow(control, prefs, key, [&control, &prefs, key, scale] {
    const QSignalBlocker quiet(control);
    control.setValue(int(std::lround(prefs.number(key) * scale)));
  });
  // sliderMoved and actionTriggered come from the user only; valueChanged also from setValue.
  QObject::connect(&control, &QSlider::actionTriggered, &control, [&control, &prefs, key, scale] {
    // Dividing by scale undoes the multiplication above: with scale 100, position 35 stores 0.35.
    prefs.set(key, double(control.sliderPosition()) / scale);
  });
}

void bindText(QLineEdit& control, Preferences& prefs, const QString& key) {
  follow(control, prefs, key, [&control, &prefs, key] {
    const QString stored = prefs.string(key);
    // Skipping an equal text keeps the cursor where it is while the user types; no blocker is
    // needed because textEdited fires only for user edits.
    if (control.text() != stored) control.setText(stored);
  });
  QObject::connect(&control, &QLineEdit::textEdited, &control,
                   [&prefs, key](const QString& text) { prefs.set(key, text); });
}

}  // namespace murmelo::PreferenceBinding
