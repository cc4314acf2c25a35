#pragma once

#include "core/SoundPlayer.h"

namespace murmelo {

class Preferences;

// The two feedback cues, each behind its preference (read at every call). Playing never
// blocks the caller.
class Sounds {
 public:
  Sounds(Preferences& preferences, SoundPlayer& player)
      : preferences_(preferences), player_(player) {}

  // At key-down, when `mu.hotkey.soundOnStart` is on.
  void playStartSound();
  // After a successful paste, when `mu.general.playSoundOnPaste` is on.
  void playPastedSound();

 private:
  Preferences& preferences_;
  SoundPlayer& player_;
};

}  // namespace murmelo
