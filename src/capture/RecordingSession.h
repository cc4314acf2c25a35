#pragma once

#include "capture/CueFilter.h"
#include "capture/LevelMeter.h"
#include "capture/SampleConverter.h"
#include "capture/WaveFileWriter.h"
#include "platform/audio/AudioInput.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace murmelo {

// One recording: the capture stream, the converter and the open file. Blocks are converted,
// written and metered on the capture thread; the bridges are called there, outside the lock,
// and must only hand work over to the main thread.
class RecordingSession {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  struct Bridges {
    std::function<void(float level)> onLevel;
    std::function<void()> onSilence;
    // Speech stopped for a moment, and came back after it (the level meter's pauses).
    std::function<void()> onSpeechPause;
    std::function<void()> onSpeechResume;
    // The stream died or the file could not be written; recording has ended.
    std::function<void(const QString& reason)> onFailure;
  };

  struct Settings {
    QString url;
    std::optional<double> silenceTimeoutSec;
    bool noiseSuppression = true;
    // Filter the start cue out of the opening moments (it plays as recording starts).
    bool filterStartCue = false;
    // Monotonic seconds used for metering; the steady clock when empty.
    std::function<double()> mediaClock;
    // When the client asked for the recording, for the start-latency figure.
    SteadyTime requestedAt = std::chrono::steady_clock::now();
  };

  struct Summary {
    double duration = 0;  // seconds from stream start to stop
    float peakLevel = 0;
    std::optional<QString> failure;
  };

  static constexpr int blockFrames = 1024;

  // Creates the stream, converter and file. Throws `RecorderError` (formatConverterFailed,
  // fileOpenFailed).
  RecordingSession(AudioInput& input, Settings settings, Bridges bridges);
  ~RecordingSession();
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  // Starts capture. Throws `RecorderError` (engineStartFailed).
  void start();
  // Ends capture and writes what the converter still holds; the file stays on disk.
  Summary stop();
  // Ends capture and deletes the file.
  void cancel();

  const QString& url() const { return settings_.url; }
  // Every sample written to the file so far.
  std::vector<int16_t> samplesSoFar() const;
  // Time from the client's request to the first captured block, once one has arrived.
  std::optional<std::chrono::microseconds> firstBlockDelay() const;

 private:
  void handleBlock(const AudioBlock& block);
  void handleFailure(const QString& reason);
  void record(std::span<const float> samples);
  void endCapture();
  double mediaNow() const;

  Settings settings_;
  Bridges bridges_;
  std::unique_ptr<AudioCaptureStream> stream_;
  std::unique_ptr<SampleConverter> converter_;
  std::unique_ptr<WaveFileWriter> file_;
  std::optional<CueFilter> cueFilter_;
  std::optional<SteadyTime> startDate_;

  // Capture-thread scratch buffers.
  std::vector<float> filtered_;
  std::vector<int16_t> pcm_;
  bool writeFailed_ = false;

  mutable std::mutex lock_;  // guards the members below
  LevelMeter meter_;
  std::optional<QString> failure_;
  std::optional<SteadyTime> firstBlockAt_;
  // What the file holds, kept so that the recording so far can be transcribed while it goes
  // on (16 kHz 16-bit: under 4 MB for the longest recording).
  std::vector<int16_t> written_;
};

}  // namespace murmelo
