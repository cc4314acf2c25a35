#pragma once

#include "platform/audio/AudioInput.h"

#include <memory>

namespace murmelo {

class PulseConnection;

// Capture from the sound server's default source. The server connection is made on first
// use and kept, so starting a recording only opens a stream; the microphone itself is open
// only while a stream runs.
class PulseAudioInput : public AudioInput {
 public:
  PulseAudioInput();
  ~PulseAudioInput() override;

  bool requestMicrophoneAccess() override;
  std::unique_ptr<AudioCaptureStream> createStream(int blockFrames) override;

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace murmelo
