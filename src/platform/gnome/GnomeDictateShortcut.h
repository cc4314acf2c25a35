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

  // Binds the shortcut to `binding`, keeping every other custom shortcut: ours is rebound
  // when it is there, else added. False with `error` set (a clause for the user) when another
  // shortcut has the binding or GNOME's settings cannot be written.
  static bool add(const QString& binding, QString& error);

  // The name of the shortcut other than ours that GNOME runs on `binding` (a custom one's
  // name, or a built-in one's as "Switch input source"), or nothing when it is free.
  static std::optional<QString> holder(const QString& binding);

  // The binding offered: Left Alt alone cannot be bound by GNOME's shortcuts, and this
  // chord is free in a fresh GNOME.
  static QString defaultBinding() { return QStringLiteral("<Control><Alt>space"); }
  static QString command() { return QStringLiteral("murmelo dictate toggle"); }
};

}  // namespace murmelo
