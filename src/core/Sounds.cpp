/*
 * Plays each cue only when its boolean preference, read afresh on each call, is on. Both
 * preferences default to off.
 */
#include "core/Sounds.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

namespace murmelo {

void Sounds::playStartSound() {
  if (preferences_.boolean(keys::hotkeySoundOnStart)) player_.play(SoundCue::start);
}

void Sounds::playPastedSound() {
  if (preferences_.boolean(keys::playSoundOnPaste)) player_.play(SoundCue::pasted);
}

}  // namespace murmelo
