#pragma once

#include "hotkey/DesktopTrigger.h"

#include <QString>
#include <functional>

namespace murmelo {

class Preferences;

// What the settings and the walkthrough know of the desktop's part in the push-to-talk key:
// who binds it, and on GNOME the custom shortcut that toggles dictation, read and added
// through GNOME's own settings. The program hands in this session's; tests and screenshots
// hand in their own.
struct DesktopKeyBinding {
  DesktopTrigger::Binder binder = DesktopTrigger::Binder::keyItself;
  // The accelerator of GNOME's dictation shortcut ("<Control><Alt>space"), empty when there
  // is none.
  std::function<QString()> boundShortcut;
  // Binds GNOME's dictation shortcut to `accelerator`; false with a line for the user.
  std::function<bool(const QString& accelerator, QString& error)> addShortcut;
  // The trigger a portal bound when the key was installed, as the desktop describes it; it
  // is the desktop's to keep or change, whatever was asked. Empty or absent: not known.
  std::function<QString()> portalTrigger = {};

  // The trigger for the key and mode chosen in `preferences`, with `bound` the dictation
  // shortcut as last read from GNOME (reading it starts processes: the caller says when);
  // a portal's trigger is the one it bound, where known.
  DesktopTrigger trigger(const Preferences& preferences, const QString& bound) const;

  // This session's, probed now (a few gsettings processes on GNOME).
  static DesktopKeyBinding forThisSession();
  // The binding of a session whose key path is `key`, on `desktop` (XDG_CURRENT_DESKTOP).
  static DesktopKeyBinding forKeyPath(KeyPath key, const QString& desktop);
};

}  // namespace murmelo
