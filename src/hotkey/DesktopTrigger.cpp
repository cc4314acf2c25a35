/*
 * Works out who delivers the dictation key in a session and what the user presses. binderFor maps
 * the key path and desktop to a Binder. forKey turns that Binder and the chosen key into the
 * displayed chord, hold or toggle, and GNOME's accelerator, and sentence and explanation word the
 * result for the user. Everything follows from the arguments alone.
 */
#include "hotkey/DesktopTrigger.h"

#include <QRegularExpression>
#include <optional>

namespace murmelo {
namespace {

// The desktop string is a colon-separated list, e.g. "ubuntu:GNOME", and matches only a whole
// entry in exactly that case.
bool onDesktop(const QString& desktops, const char* name) {
  return desktops.split(QLatin1Char(':')).contains(QLatin1String(name));
}

bool isSuper(const HotkeyManager::Option& key) {
  return key.keycode == keycode::leftSuper || key.keycode == keycode::rightSuper;
}

// The chord a portal is asked for (the portal key source asks for the same): the modifier
// with Space, and Control with Alt, since Alt+Space opens the window menu or KRunner.
QString portalChord(const HotkeyManager::Option& key, const QString& superName) {
  // Alt keys ask for Ctrl+Alt+Space whatever superName is; only Super keys use it.
  return isSuper(key) ? superName + QStringLiteral("+Space") : QStringLiteral("Ctrl+Alt+Space");
}

// GNOME's Super+Space switches the input source, so Super takes Alt along.
QString gnomeChord(const HotkeyManager::Option& key) {
  return isSuper(key) ? QStringLiteral("<Super><Alt>space") : QStringLiteral("<Control><Alt>space");
}

// GNOME Shell opens the Activities overview on Left Super alone and switches the input source
// on Super+Space, so the extension binds Left Super with Control and Space; it binds every
// other key alone.
std::optional<QString> extensionChord(const HotkeyManager::Option& key) {
  // Only Left Super gets a chord; Right Super and both Alt keys fall through to the key alone.
  if (key.keycode == keycode::leftSuper) return QStringLiteral("<Control><Super>space");
  return std::nullopt;
}

// Known modifier names map to display names; any other is just capitalised, e.g. "SHIFT" becomes
// "Shift".
QString modifierName(const QString& token) {
  const QString lower = token.toLower();
  if (lower == QLatin1String("control") || lower == QLatin1String("primary") ||
      lower == QLatin1String("ctrl") || lower == QLatin1String("ctl")) {
    return QStringLiteral("Ctrl");
  }
  if (lower == QLatin1String("mod1")) return QStringLiteral("Alt");
  if (lower == QLatin1String("mod4")) return QStringLiteral("Super");
  return lower.left(1).toUpper() + lower.mid(1);
}

}  // namespace

DesktopTrigger::Binder DesktopTrigger::binderFor(KeyPath key, const QString& desktop) {
  switch (key) {
    case KeyPath::x11Input:
    case KeyPath::evdev:
      return Binder::keyItself;
    case KeyPath::globalShortcutsPortal:
      return onDesktop(desktop, "KDE") ? Binder::kdePortal : Binder::portal;
    case KeyPath::shellExtension:
      return Binder::gnomeExtension;
    case KeyPath::desktopShortcut:
      return Binder::gnomeShortcut;
    case KeyPath::none:
      break;
  }
  // A key path of none lands here: GNOME can still offer its custom shortcut, any other desktop
  // has no binder.
  return onDesktop(desktop, "GNOME") ? Binder::gnomeShortcut : Binder::none;
}

DesktopTrigger DesktopTrigger::forKey(Binder binder, const HotkeyManager::Option& key,
                                      bool toggleMode, const QString& bound) {
  DesktopTrigger t;
  t.binder = binder;
  // Follows the chosen mode; only gnomeShortcut overrides it, forcing toggle because such a
  // shortcut reports no release.
  t.hold = !toggleMode;
  switch (binder) {
    case Binder::keyItself:
      t.trigger = key.display;
      t.asChosen = true;
      break;
    case Binder::kdePortal:
      // KDE calls the Super key Meta, hence the different name in the offered chord.
      t.trigger = bound.isEmpty() ? portalChord(key, QStringLiteral("Meta")) : bound;
      break;
    case Binder::portal:
      t.trigger = bound.isEmpty() ? portalChord(key, QStringLiteral("Super")) : bound;
      break;
    case Binder::gnomeExtension:
      // For Left Super the extension binds "<Control><Super>space", shown as "Ctrl+Super+Space".
      if (auto chord = extensionChord(key)) {
        t.accelerator = *chord;
        t.trigger = displayAccelerator(*chord);
      } else {
        t.trigger = key.display;
        t.asChosen = true;
      }
      break;
    case Binder::gnomeShortcut:
      t.accelerator = bound.isEmpty() ? gnomeChord(key) : bound;
      t.trigger = displayAccelerator(t.accelerator);
      t.hold = false;
      // With nothing bound the chord is only offered, and sentence and explanation say it still
      // needs adding.
      t.offered = bound.isEmpty();
      break;
    case Binder::none:
      break;
  }
  return t;
}

QString DesktopTrigger::displayAccelerator(const QString& accelerator) {
  // Each <...> group is one modifier; what is left once they are removed is the key. Example:
  // "<Control><Alt>space" yields Ctrl and Alt, then "space" becomes "Space", joined as
  // "Ctrl+Alt+Space".
  static const QRegularExpression modifier(QStringLiteral("<([^>]+)>"));
  QStringList parts;
  for (auto it = modifier.globalMatch(accelerator); it.hasNext();) {
    parts << modifierName(it.next().captured(1));
  }
  const QString key = QString(accelerator).remove(modifier).trimmed();
  if (!key.isEmpty())
    parts << (key.length() == 1 ? key.toUpper() : key.left(1).toUpper() + key.mid(1));
  return parts.join(QLatin1Char('+'));
}

QString DesktopTrigger::sentence() const {
  if (binder == Binder::none) return QStringLiteral("No key starts dictation in this session.");
  // A missing binder and an unbound GNOME chord are reported before any hold or toggle wording.
  if (offered) return QStringLiteral("No GNOME shortcut starts dictation yet.");
  if (hold) return QStringLiteral("Hold %1 to dictate.").arg(trigger);
  return QStringLiteral("Press %1 to start dictating, again to stop.").arg(trigger);
}

QString DesktopTrigger::explanation() const {
  switch (binder) {
    case Binder::keyItself:
      // The chosen key is the trigger itself, so nothing needs explaining.
      return {};
    case Binder::kdePortal:
      return QStringLiteral(
          "KDE Plasma binds no modifier key alone, so Murmelo asks it for a chord "
          "(Ctrl+Alt+Space for Alt, Meta+Space for Super); once bound, the chord is KDE's to "
          "change, in System Settings › Shortcuts › Murmelo.");
    case Binder::portal:
      return QStringLiteral(
          "Your desktop binds no modifier key alone, so Murmelo asks it for a chord "
          "(Ctrl+Alt+Space for Alt, Super+Space for Super); once bound, the chord is your "
          "desktop's to change, in its shortcut settings.");
    case Binder::gnomeExtension:
      if (asChosen) {
        return QStringLiteral(
            "Murmelo's GNOME Shell extension reports the key's press and release. Choose "
            "another key above to change it.");
      }
      return QStringLiteral(
          "GNOME Shell opens the Activities overview on Left Super alone, so Murmelo's "
          "extension binds this chord. Choose another key above to use a key alone.");
    case Binder::gnomeShortcut:
      if (offered) {
        return QStringLiteral(
                   "GNOME's shortcuts take no modifier key alone and report no release. Add "
                   "%1: one press starts dictating, the next stops.")
            .arg(trigger);
      }
      return QStringLiteral(
          "GNOME's shortcuts take no modifier key alone and report no release, so a shortcut "
          "toggles dictation. Change it in Settings › Keyboard › View and Customize Shortcuts "
          "› Custom Shortcuts.");
    case Binder::none:
      break;
  }
  // Reached only for Binder::none.
  return QStringLiteral(
      "Bind the command “murmelo dictate toggle” to a key in your compositor's settings, or "
      "join the input group and log in again.");
}

}  // namespace murmelo
