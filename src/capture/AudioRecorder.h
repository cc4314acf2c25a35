#pragma once

#include "capture/RecorderError.h"
#include "capture/RecordingSession.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QRandomGenerator;

namespace murmelo {

class AudioInput;
class Preferences;

// Records the default microphone into a new 16 kHz mono 16-bit WAVE file while a dictation
// runs, reports the input level and asks for a stop after silence that follows speech or
// after the longest allowed recording. Every member runs on the main thread; callbacks
// arrive there too.
class AudioRecorder : public QObject {
  Q_OBJECT
 public:
  enum class State { idle, recording };
  using RecorderError = murmelo::RecorderError;

  struct Recording {
    QString url;
    double duration = 0;  // seconds
    float peakLevel = 0;  // the largest block RMS, 0 to 1
  };

  struct Options {
    // $XDG_DATA_HOME/Murmelo/recordings when empty.
    QString recordingsDirectory;
    std::chrono::milliseconds maximumDuration{120'000};
    // Monotonic seconds for metering; the steady clock when empty.
    std::function<double()> mediaClock;
  };

  AudioRecorder(Preferences& preferences, AudioInput& input, Options options,
                QObject* parent = nullptr);
  AudioRecorder(Preferences& preferences, AudioInput& input, QObject* parent = nullptr)
      : AudioRecorder(preferences, input, Options{}, parent) {}
  ~AudioRecorder() override;

  State state() const { return state_; }

  // The input level, at most about 30 times a second while recording.
  std::function<void(float level)> onLevel;
  // The stop request: silence after speech, the time limit, or a capture that broke off.
  // Recording goes on until `stop` or `cancel`.
  std::function<void()> onTimeout;

  // Begins a recording into a new file in the recordings folder. Throws `RecorderError`.
  void start();
  // The same into `path`, for recordings that are not dictations.
  void start(const QString& path);
  // Ends the recording and keeps its file. Throws `RecorderError` (fileNotOpen, or
  // interrupted when capture broke off: the file then holds what came before).
  Recording stop();
  // Ends the recording and deletes its file; does nothing when idle.
  void cancel();

  // Time from the last `start` call to its first captured block, once there is one.
  std::optional<std::chrono::microseconds> lastStartLatency() const;

  static QString defaultRecordingsDirectory();
  // "2025-03-01T14-05-09-3FA0.wav": the UTC time, then four random hexadecimal digits.
  static QString makeFileName(const QDateTime& now, QRandomGenerator& random);
  // The silence timeout a stored `mu.audio.autoPauseMs` gives, absent when it turns the
  // rule off (empty, not a whole number, zero or negative).
  static std::optional<double> silenceTimeout(const QString& autoPauseMs);

 private:
  QString newRecordingPath() const;
  RecordingSession::Bridges makeBridges(unsigned serial);
  void finishSession();

  Preferences& preferences_;
  AudioInput& input_;
  Options options_;
  State state_ = State::idle;
  std::unique_ptr<RecordingSession> session_;
  QTimer timeoutTask_;
  unsigned serial_ = 0;  // tells posted callbacks of an ended session from current ones
  std::optional<std::chrono::microseconds> lastStartLatency_;
};

}  // namespace murmelo
