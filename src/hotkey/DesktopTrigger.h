#pragma once

#include "hotkey/HotkeyManager.h"
#include "platform/desktop/SessionPaths.h"

#include <QString>

namespace murmelo {

// The trigger that starts dictation where the desktop, not Murmelo, binds it. Desktops bind
// shortcuts, never a modifier key alone, so the chosen key becomes the nearest chord the
// desktop takes; a shortcut that reports no release can only toggle. A pure function of the
// session's key path and the chosen key, so the hotkey tab, the walkthrough and the tests
// agree on it.
struct DesktopTrigger {
  enum class Binder {
    keyItself,       // X11 or evdev see the key itself go down and up
    kdePortal,       // KDE Plasma's GlobalShortcuts portal: press and release of a chord
    portal,          // another desktop's GlobalShortcuts portal
    gnomeExtension,  // Murmelo's GNOME Shell extension: press and release, bare modifiers too
    gnomeShortcut,   // a GNOME custom shortcut running `murmelo dictate toggle`: press only
    none,            // nothing delivers a key in this session
  };

  Binder binder = Binder::keyItself;
  QString trigger;        // as shown: "Left Alt", "Ctrl+Alt+Space"; empty for none
  bool asChosen = false;  // the chosen key itself is the trigger
  bool hold = true;       // hold to talk; false: one press starts, the next stops
  // GNOME without its dictation shortcut: the chord is only offered, nothing is bound yet.
  bool offered = false;
  // GNOME's notation of the chord to bind ("<Control><Alt>space"); empty elsewhere.
  QString accelerator;

  // Who binds the key in a session whose key path is `key`, on `desktop`
  // (XDG_CURRENT_DESKTOP). GNOME without a key path still binds one: its custom shortcut.
  static Binder binderFor(KeyPath key, const QString& desktop);

  // The trigger for `key`. `bound`: what the desktop has bound already, in its own notation
  // (GNOME's accelerator), which wins over the chord offered; empty when nothing is bound,
  // which leaves GNOME's chord only offered.
  static DesktopTrigger forKey(Binder binder, const HotkeyManager::Option& key, bool toggleMode,
                               const QString& bound = {});

  // "<Control><Alt>space" as people read it: "Ctrl+Alt+Space".
  static QString displayAccelerator(const QString& accelerator);

  // "Hold Ctrl+Alt+Space to dictate." or "Press Ctrl+Alt+Space to start dictating, again to
  // stop."; for an offered chord, that none is bound.
  QString sentence() const;
  // Why the trigger is not the chosen key, and where the user changes it.
  QString explanation() const;
};

}  // namespace murmelo
