#pragma once

#include <QString>

namespace murmelo {

// What the user has to do so that Murmelo can observe the push-to-talk key, for the kind
// of desktop session it runs in. The help dialog and the walkthrough show it.
struct KeyHelp {
  enum class Session { x11, wayland };

  QString title;
  QString body;
  QString command;  // a shell command that fixes it, or empty when none does
  QString footnote;

  // `desktop` as XDG_CURRENT_DESKTOP gives it ("GNOME", "KDE", "ubuntu:GNOME").
  static KeyHelp forSession(Session session, const QString& desktop = {});
  // Wayland when the session says so, else X11.
  static Session currentSession();
  static QString currentDesktop();
};

}  // namespace murmelo
