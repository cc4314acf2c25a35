/*
 * Runs one re-transcription at a time: start checks the file and model, then hands the audio to
 * the engine with a stop flag. The continuation cleans the text and emits finished or failed; keep
 * writes the result through the history store, and discard cancels it.
 */
#include "history/Retranscription.h"

#include "core/ExceptionText.h"
#include "core/Log.h"
#include "history/HistoryStore.h"
#include "text/TextProcessor.h"
#include "transcription/TranscriptionService.h"

#include <QFileInfo>
#include <QFuture>

namespace murmelo {

Retranscription::Retranscription(TranscriptionService& transcription, HistoryStore& history,
                                 const Preferences& preferences, QObject* parent)
    : QObject(parent),
      transcription_(transcription),
      history_(history),
      preferences_(preferences) {}

Retranscription::~Retranscription() {
  discard();  // a closed window leaves no work behind on the engine
}

bool Retranscription::start(const TranscriptionRecord& record) {
  if (running_) return false;
  if (!QFileInfo(record.audioPath).isFile()) {
    emit failed(record.id, QStringLiteral("The recording of this transcript is no longer on "
                                          "disk, so it cannot be transcribed again."));
    return false;
  }
  if (transcription_.state().kind != LoadState::Case::ready) {
    emit failed(record.id, QStringLiteral("The speech model is not ready (%1). Try again once "
                                          "it has loaded.")
                               .arg(transcription_.statusText()));
    return false;
  }
  running_ = true;
  recordID_ = record.id;
  // Taken now, so the model saved with the text is the one that made it, even if another model
  // loads before keep.
  modelName_ = transcription_.loadedVariant();
  // Each start and discard bumps attempt_, and the continuation compares its captured number, so a
  // result from a discarded or older attempt is dropped.
  const int attempt = ++attempt_;
  stopRunning_ = std::make_shared<std::atomic<bool>>(false);
  // The lambda holds its own copy of the shared flag, so the engine can still read it after
  // discard resets stopRunning_.
  auto abort = [stop = stopRunning_] { return stop->load(); };
  transcription_.transcribe(record.audioPath, abort)
      .then(this, [this, attempt](QFuture<QString> done) {
        if (attempt != attempt_) return;
        running_ = false;
        stopRunning_.reset();
        try {
          // result() rethrows an exception the engine stored in the future, which the catch below
          // turns into a failed message.
          const QString text = TextProcessor::process(done.result(), preferences_);
          if (text.isEmpty()) {
            emit failed(recordID_, QStringLiteral("No speech was found in the recording."));
          } else {
            emit finished(recordID_, text, modelName_);
          }
        } catch (...) {
          const QString reason = exceptionText(std::current_exception());
          log(QStringLiteral("re-transcription failed"), reason);
          emit failed(recordID_, QStringLiteral("Transcription failed — ") + reason);
        }
      });
  return true;
}

std::optional<QString> Retranscription::keep(const QString& text) {
  if (recordID_.isEmpty()) return QStringLiteral("nothing to keep");
  if (auto failure = history_.replaceTranscript(recordID_, text, modelName_)) {
    log(QStringLiteral("re-transcription not saved"), failure->description);
    return failure->description;
  }
  // Cleared only on success: a failed save leaves the id so keep can be tried again, while a
  // second keep after success returns "nothing to keep".
  recordID_.clear();
  return std::nullopt;
}

void Retranscription::discard() {
  if (stopRunning_) *stopRunning_ = true;
  stopRunning_.reset();
  ++attempt_;
  running_ = false;
  recordID_.clear();
}

}  // namespace murmelo
