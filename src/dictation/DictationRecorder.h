#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace murmelo {

// The microphone as one dictation uses it: started on key-down, stopped or cancelled on
// key-up. All calls and callbacks happen on the main thread.
class DictationRecorder {
 public:
  struct Recording {
    QString path;         // the WAVE file
    double duration = 0;  // seconds
  };

  struct Failure {
    enum class Kind {
      permissionDenied,  // no microphone, or the sound server refused us
      interrupted,       // capture broke off; `recording` holds what came before
      other,
    };
    Kind kind = Kind::other;
    QString description;  // for the log
    std::optional<Recording> recording;
  };

  // What `stop` gives: a recording, a failure, or both (an interrupted capture).
  struct StopOutcome {
    std::optional<Recording> recording;
    std::optional<Failure> failure;
  };

  using StartDone = std::function<void(std::optional<Failure> failure)>;

  virtual ~DictationRecorder() = default;

  // Begins a recording without waiting for the sound server; `done` runs in a later turn of
  // the event loop with the outcome. A `cancel` before then ends the recording as soon as it
  // has started, and `done` still runs.
  virtual void start(StartDone done) = 0;
  virtual StopOutcome stop() = 0;
  // Ends any recording (or pending start) and deletes its file. Never fails.
  virtual void cancel() = 0;
  // Deletes a finished recording's file that will not be kept.
  virtual void discard(const Recording& recording) = 0;
  using SnapshotDone = std::function<void(std::optional<Recording> soFar)>;
  // Writes what the running recording holds so far to a file of its own, for `discard` once
  // used; the recording goes on. The file is written off the main thread; `done` runs on the
  // main thread with it, or with none when nothing records or the file cannot be written, and
  // not at all once `context` is gone.
  virtual void snapshot(QObject* context, SnapshotDone done) = 0;
};

}  // namespace murmelo
