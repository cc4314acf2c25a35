#include "app/TranscriberAdapter.h"

#include "core/ExceptionText.h"
#include "transcription/TranscriptionService.h"

namespace murmelo {

bool TranscriberAdapter::isReady() const {
  return service_.state().kind == LoadState::Case::ready;
}

QString TranscriberAdapter::statusText() const {
  return service_.statusText();
}

QString TranscriberAdapter::loadedModelName() const {
  return lastModel_.isEmpty() ? service_.loadedVariant() : lastModel_;
}

void TranscriberAdapter::transcribe(const QString& path, QObject* context, Done done, Abort abort) {
  // The model may change while this recording is transcribed: the one in use when it was
  // asked for is the one that transcribes it.
  const QString model = service_.loadedVariant();
  service_.transcribe(path, std::move(abort))
      .then(context, [this, model, done = std::move(done)](QFuture<QString> future) {
        lastModel_ = model;
        try {
          done(Result{future.result(), {}});
        } catch (...) {
          done(Result{std::nullopt, exceptionText(std::current_exception())});
        }
      });
}

}  // namespace murmelo
