#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// GNOME's custom keyboard shortcut that runs `murmelo dictate toggle`, in the settings
// daemon's media-keys settings (what Settings → Keyboard → Custom Shortcuts edits). GNOME 43
// gives no program a global key with its release, so this shortcut is the key there: one
// press starts dictation, the next stops it.
struct GnomeDictateShortcut {
  // The binding GNOME would show ("<Control><Alt>space") of the shortcut running the
  // command, or nothing when there is none (or GNOME's settings cannot be read).
  static std::optional<QString> bound();

  // Adds the shortcut with `binding`, keeping every other custom shortcut. False with
  // `error` set when GNOME's settings cannot be written.
  static bool add(const QString& binding, QString& error);

  // The binding offered: Left Alt alone cannot be bound by GNOME's shortcuts, and this
  // chord is free in a fresh GNOME.
  static QString defaultBinding() { return QStringLiteral("<Control><Alt>space"); }
  static QString command() { return QStringLiteral("murmelo dictate toggle"); }
};

}  // namespace murmelo
