#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace murmelo {

// The speech engine as one dictation uses it. Main thread only.
class DictationTranscriber {
 public:
  struct Result {
    std::optional<QString> text;  // the raw transcript, or absent on failure
    QString error;                // the failure's description
  };
  using Done = std::function<void(const Result& result)>;
  // Polled off the main thread while the engine works; true stops the work, which then fails.
  using Abort = std::function<bool()>;

  virtual ~DictationTranscriber() = default;

  // True when a transcription can run now.
  virtual bool isReady() const = 0;
  // What the engine is doing when it is not ready ("Loading model…").
  virtual QString statusText() const = 0;
  // The model variant the engine has loaded, stored with each record.
  virtual QString loadedModelName() const = 0;
  // Transcribes the WAVE file off the main thread; `done` runs on the main thread, and not
  // at all once `context` is gone.
  virtual void transcribe(const QString& path, QObject* context, Done done, Abort abort) = 0;
};

}  // namespace murmelo
