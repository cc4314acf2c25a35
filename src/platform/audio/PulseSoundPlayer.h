#pragma once

#include "core/SoundPlayer.h"

#include <memory>
#include <vector>

namespace murmelo {

class PulseConnection;

// Plays the cues on the sound server's default output. Never waits for the server: a cue
// asked for before the connection is ready plays once it is.
class PulseSoundPlayer : public SoundPlayer {
 public:
  PulseSoundPlayer();
  ~PulseSoundPlayer() override;

  void play(SoundCue cue) override;

 private:
  void playPending();
  void startStream(SoundCue cue);

  std::unique_ptr<PulseConnection> connection_;
  std::vector<SoundCue> pending_;  // guarded by the connection's lock
};

}  // namespace murmelo
