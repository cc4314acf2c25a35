#pragma once

namespace murmelo {

enum class SoundCue { start, pasted };

// Plays the short feedback cues through the sound server. `play` returns at once; the
// sound plays in the background, or not at all when the server cannot be reached.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void play(SoundCue cue) = 0;
};

}  // namespace murmelo
