/*
 * Pairs a session's binder with GNOME's shortcut reader and writer, and derives the DesktopTrigger
 * from the stored key and mode.
 */
#include "hotkey/DesktopKeyBinding.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/desktop/DesktopProbe.h"
#include "platform/gnome/GnomeDictateShortcut.h"

namespace murmelo {

DesktopTrigger DesktopKeyBinding::trigger(const Preferences& preferences,
                                          const QString& bound) const {
  // For either portal, what portalTrigger reports, when set, replaces `bound`; an empty report
  // still gets the offered chord in forKey.
  const bool portal =
      binder == DesktopTrigger::Binder::kdePortal || binder == DesktopTrigger::Binder::portal;
  return DesktopTrigger::forKey(
      binder, HotkeyManager::optionFor(preferences.string(QLatin1String(keys::hotkeyKeyID))),
      preferences.boolean(QLatin1String(keys::hotkeyToggleMode)),
      portal && portalTrigger ? portalTrigger() : bound);
}

DesktopKeyBinding DesktopKeyBinding::forThisSession() {
  const DesktopFacts facts = probeDesktop();
  return forKeyPath(SessionPaths::choose(facts).key.path, facts.desktop);
}

DesktopKeyBinding DesktopKeyBinding::forKeyPath(KeyPath key, const QString& desktop) {
  DesktopKeyBinding binding;
  binding.binder = DesktopTrigger::binderFor(key, desktop);
  // Only a GNOME custom shortcut gets the two GNOME calls; every other binder leaves them empty.
  if (binding.binder == DesktopTrigger::Binder::gnomeShortcut) {
    // An absent shortcut reads as an empty string, which forKey treats as nothing bound.
    binding.boundShortcut = [] { return GnomeDictateShortcut::bound().value_or(QString()); };
    binding.addShortcut = &GnomeDictateShortcut::add;
  }
  return binding;
}

}  // namespace murmelo
