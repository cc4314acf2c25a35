#include "history/Retranscription.h"

#include "core/ExceptionText.h"
#include "core/Log.h"
#include "history/Persistence.h"
#include "transcription/TranscriptionService.h"

#include <QFileInfo>
#include <QFuture>

namespace murmelo {

Retranscription::Retranscription(TranscriptionService& transcription, Persistence& history,
                                 QObject* parent)
    : QObject(parent), transcription_(transcription), history_(history) {}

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
  modelName_ = transcription_.loadedVariant();
  const int attempt = ++attempt_;
  transcription_.transcribe(record.audioPath).then(this, [this, attempt](QFuture<QString> done) {
    if (attempt != attempt_) return;
    running_ = false;
    try {
      const QString text = done.result();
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
  recordID_.clear();
  return std::nullopt;
}

void Retranscription::discard() {
  ++attempt_;
  running_ = false;
  recordID_.clear();
}

}  // namespace murmelo
