#pragma once

#include "capture/RecorderError.h"
#include "capture/Recording.h"
#include "capture/RecordingSession.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

  using Recording = murmelo::Recording;
  // Receives null, or the `RecorderError` a start ended with.
  using StartDone = std::function<void(std::exception_ptr error)>;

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
  // Speech stopped for a moment while recording goes on, and came back after it.
  std::function<void()> onSpeechPause;
  std::function<void()> onSpeechResume;

  // Begins a recording into a new file in the recordings folder without blocking: the sound
  // server is asked on a worker thread, however long it takes to answer, and `done` runs on
  // the main thread afterwards. A `cancel` before then ends the recording as soon as it has
  // started and deletes its file; `done` still runs (with null).
  void start(StartDone done);
  bool isStarting() const { return pendingStart_ != nullptr; }
  // Begins a recording and waits for the sound server. Throws `RecorderError`. For the
  // command line; `path` empty means a new file in the recordings folder.
  void start();
  void start(const QString& path);
  // Ends the recording and keeps its file. Throws `RecorderError` (fileNotOpen, or
  // interrupted when capture broke off: the error then carries the recording, whose file
  // holds what came before).
  Recording stop();
  // Ends the recording (or the pending start) and deletes its file; does nothing when idle.
  void cancel();
  // Writes what the running recording holds so far to a new file of its own, which the
  // caller deletes; the recording goes on. The samples are taken now and written on a pool
  // thread; `done` gets the file on `context`'s thread, or none when idle or the file cannot
  // be written.
  void snapshot(QObject* context, std::function<void(std::optional<Recording>)> done);

  // Time from the last `start` call to its first captured block, once there is one.
  std::optional<std::chrono::microseconds> lastStartLatency() const;

  static QString defaultRecordingsDirectory();
  // "2025-03-01T14-05-09-3FA0.wav": the UTC time, then four random hexadecimal digits.
  static QString makeFileName(const QDateTime& now, QRandomGenerator& random);
  // The silence timeout a stored `mu.audio.autoPauseMs` gives, absent when it turns the
  // rule off (empty, not a whole number, zero or negative).
  static std::optional<double> silenceTimeout(const QString& autoPauseMs);

 private:
  static std::optional<Recording> writeSnapshot(const std::vector<int16_t>& samples,
                                                const QString& path);
  struct PendingStart {
    bool cancelled = false;
  };

  QString newRecordingPath() const;
  RecordingSession::Settings makeSettings(const QString& path) const;
  RecordingSession::Bridges makeBridges(unsigned serial);
  // A capture-thread callback that runs `action` on the main thread while the session it
  // came from still records.
  std::function<void()> postToSession(unsigned serial, std::function<void()> action);
  void adopt(std::unique_ptr<RecordingSession> session);
  void finishStart(const std::shared_ptr<PendingStart>& pending,
                   std::unique_ptr<RecordingSession> session, std::exception_ptr error,
                   const StartDone& done);
  void finishSession();

  Preferences& preferences_;
  AudioInput& input_;
  Options options_;
  State state_ = State::idle;
  std::unique_ptr<RecordingSession> session_;
  std::shared_ptr<PendingStart> pendingStart_;
  QTimer timeoutTask_;
  unsigned serial_ = 0;  // tells posted callbacks of an ended session from current ones
  std::optional<std::chrono::microseconds> lastStartLatency_;
};

}  // namespace murmelo
