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

bool TranscriberAdapter::isBusy() const {
  return service_.isBusy();
}

void TranscriberAdapter::transcribe(const QString& path, QObject* context, Done done, Abort abort,
                                    Pass pass) {
  // The model may change while this recording is transcribed: the one in use when it was
  // asked for is the one that transcribes it.
  const QString model = service_.loadedVariant();
  const auto servicePass =
      pass == Pass::live ? TranscriptionService::Pass::live : TranscriptionService::Pass::whole;
  service_.transcribe(path, std::move(abort), servicePass)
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
