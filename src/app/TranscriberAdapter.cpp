#include "app/TranscriberAdapter.h"

#include "transcription/TranscriptionService.h"

namespace murmelo {

bool TranscriberAdapter::isReady() const {
  return service_.state().kind == LoadState::Case::ready;
}

QString TranscriberAdapter::statusText() const { return service_.statusText(); }

QString TranscriberAdapter::loadedModelName() const { return service_.loadedVariant(); }

void TranscriberAdapter::transcribe(const QString& path, QObject* context, Done done) {
  service_.transcribe(path).then(context, [done = std::move(done)](QFuture<QString> future) {
    try {
      done(Result{future.result(), {}});
    } catch (const std::exception& error) {
      done(Result{std::nullopt, QString::fromLocal8Bit(error.what())});
    } catch (...) {
      done(Result{std::nullopt, QStringLiteral("unknown error")});
    }
  });
}

}  // namespace murmelo
