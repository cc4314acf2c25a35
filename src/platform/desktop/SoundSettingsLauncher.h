#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace murmelo {

// Opens the desktop's sound settings by starting the settings program itself. A URL handed
// to xdg-open is no test: the launcher starts, and so "succeeds", whether or not anything
// then opens, which would hide that no sound settings exist to fall back on.
class SoundSettingsLauncher {
 public:
  // The commands to try, best first, for the desktop XDG_CURRENT_DESKTOP names ("GNOME",
  // "KDE", "ubuntu:GNOME"...), then the mixers most desktops can run.
  static QList<QStringList> candidates(const QString& currentDesktop);
  // Starts the first candidate whose program is installed; false when none is.
  static bool open(const QString& currentDesktop);
};

}  // namespace murmelo
