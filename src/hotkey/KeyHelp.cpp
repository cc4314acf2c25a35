/*
 * Builds the text of the key help for an X11 or Wayland session: a title, an explanation, the
 * usermod command that adds the account to the input group, and a footnote. On Wayland the
 * footnote is preceded by an alternative chosen from the desktop name. The session is read from
 * WAYLAND_DISPLAY and the desktop from XDG_CURRENT_DESKTOP.
 */
#include "hotkey/KeyHelp.h"

#include <QStringList>
#include <QtGlobal>

namespace murmelo {

namespace {

bool hasPart(const QString& desktop, const char* part) {
  // XDG_CURRENT_DESKTOP is a colon-separated list, so "ubuntu:GNOME" matches GNOME while
  // "GNOMEish" does not; the match is exact and case-sensitive.
  return desktop.split(QLatin1Char(':')).contains(QLatin1String(part));
}

// What a user of this desktop can do instead of giving Murmelo the keyboards.
QString waylandAlternative(const QString& desktop) {
  // GNOME is checked before KDE, so a desktop list naming both gets the GNOME text.
  if (hasPart(desktop, "GNOME")) {
    return QStringLiteral(
        "Alternatively, one click in Murmelo's Settings → Hotkey adds a GNOME shortcut that "
        "toggles dictation: press it once to start and once to stop. ");
  }
  if (hasPart(desktop, "KDE")) {
    return QStringLiteral(
        "KDE Plasma normally gives Murmelo the key through its global-shortcuts portal; "
        "here the portal did not answer. Check that xdg-desktop-portal-kde is installed, "
        "or bind \"murmelo dictate toggle\" in System Settings → Shortcuts. ");
  }
  return QStringLiteral(
      "Alternatively, bind \"murmelo dictate toggle\" to a keyboard shortcut in your "
      "desktop's settings. ");
}

}  // namespace

KeyHelp KeyHelp::forSession(Session session, const QString& desktop) {
  KeyHelp help;
  help.title = QStringLiteral("Allow Murmelo to see the push-to-talk key");
  help.footnote = QStringLiteral(
      "Murmelo checks again every half second and starts listening for the key as soon as "
      "it can. It only watches the key; it never reads what you type.");
  if (session == Session::wayland) {
    help.body = QStringLiteral(
        "On Wayland, applications cannot see keys pressed in other windows. Murmelo reads "
        "the keyboards under /dev/input instead, which needs your account to be in the "
        "\"input\" group. Run this command in a terminal, then log out and back in:");
    help.command = QStringLiteral("sudo usermod -aG input \"$USER\"");
    // The alternative comes first and ends in a space, so the common footnote follows it as the
    // next sentence.
    help.footnote = waylandAlternative(desktop) + help.footnote;
  } else {
    help.body = QStringLiteral(
        "Murmelo watches the key through the X server's input extension (XInput 2.2), "
        "which this display does not offer. Start your desktop session with an X server "
        "that has it, or add your account to the \"input\" group so Murmelo can read the "
        "keyboards directly, then log out and back in:");
    help.command = QStringLiteral("sudo usermod -aG input \"$USER\"");
  }
  return help;
}

KeyHelp::Session KeyHelp::currentSession() {
  // Decided as the key source decides it: by the Wayland display.
  return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? Session::x11 : Session::wayland;
}

QString KeyHelp::currentDesktop() {
  return qEnvironmentVariable("XDG_CURRENT_DESKTOP");
}

}  // namespace murmelo
