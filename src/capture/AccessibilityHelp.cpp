/*
 * Builds the help text shown when the push-to-talk key cannot be watched, worded for a Wayland or
 * an X11 session.
 */
#include "capture/AccessibilityHelp.h"

#include <QtGlobal>

namespace murmelo {

AccessibilityHelp AccessibilityHelp::forSession(Session session) {
  AccessibilityHelp help;
  help.title = QStringLiteral("Allow Murmelo to see the push-to-talk key");
  help.footnote = QStringLiteral(
      "Murmelo checks again every half second and starts listening for the key as soon as "
      "it can. It only watches the key; it never reads what you type.");
  // Both sessions get the same group command; only Wayland also offers a desktop shortcut, put
  // before the shared footnote.
  if (session == Session::wayland) {
    help.body = QStringLiteral(
        "On Wayland, applications cannot see keys pressed in other windows. Murmelo reads "
        "the keyboards under /dev/input instead, which needs your account to be in the "
        "\"input\" group. Run this command in a terminal, then log out and back in:");
    help.command = QStringLiteral("sudo usermod -aG input \"$USER\"");
    help.footnote = QStringLiteral(
                        "Alternatively, bind \"murmelo dictate toggle\" to a keyboard "
                        "shortcut in your desktop's settings. ") +
                    help.footnote;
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

AccessibilityHelp::Session AccessibilityHelp::currentSession() {
  // A session counts as Wayland when WAYLAND_DISPLAY is set and non-empty or XDG_SESSION_TYPE says
  // "wayland"; anything else, including both unset, is treated as X11.
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                       qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
  return wayland ? Session::wayland : Session::x11;
}

}  // namespace murmelo
