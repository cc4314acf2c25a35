#pragma once

#include "platform/audio/AudioInput.h"

#include <memory>
#include <mutex>

namespace murmelo {

class PulseConnection;

// Capture from the sound server's default source. The server connection is made on first
// use and kept, so starting a recording only opens a stream; the microphone itself is open
// only while a stream runs.
class PulseAudioInput : public AudioInput {
 public:
  PulseAudioInput();
  ~PulseAudioInput() override;

  // Safe to call from any thread, one call at a time.
  bool requestMicrophoneAccess() override;
  QString unavailableReason() const override;
  std::unique_ptr<AudioCaptureStream> createStream(int blockFrames) override;

 private:
  bool unavailable(QString reason);

  std::shared_ptr<PulseConnection> connection_;
  mutable std::mutex reasonLock_;  // the start-up check and a start may ask at once
  QString unavailableReason_;
};

}  // namespace murmelo
