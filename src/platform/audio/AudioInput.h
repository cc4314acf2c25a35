#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace murmelo {

// Layout of the samples a capture stream delivers: 32-bit float, interleaved.
struct AudioFormat {
  double sampleRate = 0;
  int channels = 0;
};

// One block of captured samples, valid only during the call that receives it.
struct AudioBlock {
  std::span<const float> samples;  // frames × channels, interleaved
  AudioFormat format;
};

// One capture of the default input, the counterpart of an audio engine with an input tap.
// Created idle; `start` opens the stream and begins delivery.
class AudioCaptureStream {
 public:
  using BlockHandler = std::function<void(const AudioBlock&)>;
  using FailureHandler = std::function<void(const QString& reason)>;

  virtual ~AudioCaptureStream() = default;

  // Echo cancellation, noise suppression and automatic gain on the captured signal. Call
  // before `format`, which it may change. Returns the reason when it cannot be enabled.
  virtual std::optional<QString> enableVoiceProcessing() = 0;

  // The layout of the blocks `start` will deliver.
  virtual AudioFormat format() const = 0;

  // Opens the stream and returns once it runs, or the reason it could not start. Handlers
  // run on the capture thread: `onBlock` once per block of about `blockFrames` frames,
  // `onFailure` at most once, when the stream dies while running.
  virtual std::optional<QString> start(BlockHandler onBlock, FailureHandler onFailure) = 0;

  // Ends delivery; no handler runs after it returns. Safe to call more than once.
  virtual void stop() = 0;
};

// The sound server's input side.
class AudioInput {
 public:
  virtual ~AudioInput() = default;

  // True unless the sound server refuses us or there is no capture source. Never asks the
  // user anything on this platform; returns within a bounded time.
  virtual bool requestMicrophoneAccess() = 0;
  // Why the last `requestMicrophoneAccess` said no: "no sound server: ..." when the server
  // could not be reached, "no microphone: ..." when it has no capture source. Empty when it
  // said yes or cannot tell.
  virtual QString unavailableReason() const { return {}; }

  virtual std::unique_ptr<AudioCaptureStream> createStream(int blockFrames) = 0;
};

}  // namespace murmelo
