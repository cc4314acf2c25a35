/*
 * Works out how the dictation shortcut is bound for the running desktop session. Only the GNOME
 * shortcut binder gets functions to read and add the shortcut; other binders leave them unset.
 */
#include "settings/DesktopKeyBinding.h"

#include "platform/desktop/DesktopProbe.h"
#include "platform/gnome/GnomeDictateShortcut.h"

namespace murmelo {

DesktopKeyBinding DesktopKeyBinding::forThisSession() {
  const DesktopFacts facts = probeDesktop();
  const SessionPaths paths = SessionPaths::choose(facts);
  DesktopKeyBinding binding;
  binding.binder = DesktopTrigger::binderFor(paths.key.path, facts.desktop);
  if (binding.binder == DesktopTrigger::Binder::gnomeShortcut) {
    // A shortcut that is not bound reads as an empty string.
    binding.boundShortcut = [] { return GnomeDictateShortcut::bound().value_or(QString()); };
    binding.addShortcut = &GnomeDictateShortcut::add;
  }
  return binding;
}

}  // namespace murmelo
