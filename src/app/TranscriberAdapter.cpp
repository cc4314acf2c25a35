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
  return service_.loadedVariant();
}

void TranscriberAdapter::transcribe(const QString& path, QObject* context, Done done) {
  service_.transcribe(path).then(context, [done = std::move(done)](QFuture<QString> future) {
    try {
      done(Result{future.result(), {}});
    } catch (...) {
      done(Result{std::nullopt, exceptionText(std::current_exception())});
    }
  });
}

}  // namespace murmelo
