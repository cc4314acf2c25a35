#include "transcription/EngineRunner.h"

#include "transcription/TranscriptionError.h"

#include <QMetaObject>
#include <QPromise>

namespace murmelo {

EngineRunner::EngineRunner(std::unique_ptr<SpeechEngineLoader> loader, ModelStore store)
    : loader_(std::move(loader)), store_(std::move(store)), worker_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("EngineRunner"));
  worker_->moveToThread(&thread_);
  thread_.start();
}

EngineRunner::~EngineRunner() {
  // A model download or a long transcription can take minutes; quitting must not wait for it.
  stopping_ = true;
  thread_.quit();
  thread_.wait();
}

template <typename T>
QFuture<T> EngineRunner::submit(std::function<T()> operation) {
  // QPromise cannot be copied into a queued functor; share it. An operation dropped when the
  // runner goes away destroys its unfinished promise, which cancels the future.
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QMetaObject::invokeMethod(
      worker_.get(),
      [promise, operation = std::move(operation)] {
        try {
          if constexpr (std::is_void_v<T>) {
            operation();
          } else {
            promise->addResult(operation());
          }
        } catch (...) {
          promise->setException(std::current_exception());
        }
        promise->finish();
      },
      Qt::QueuedConnection);
  return future;
}

QFuture<void> EngineRunner::load(const QString& variant, ModelDownloader::Progress progress) {
  return submit<void>([this, variant, progress = std::move(progress)] {
    const QString path = store_.ensureModel(variant, progress, [this] { return stopping_.load(); });
    engine_ = loader_->load(path);
  });
}

QFuture<std::vector<SpeechSegment>> EngineRunner::transcribe(const QString& path,
                                                             DecodingOptions options) {
  std::function<bool()> stop = [this, callerAbort = std::move(options.abort)] {
    return stopping_.load() || (callerAbort && callerAbort());
  };
  options.abort = stop;
  return submit<std::vector<SpeechSegment>>([this, path, options = std::move(options), stop] {
    if (stop()) throw TranscriptionException(TranscriptionError::cancelled);
    if (!engine_) throw TranscriptionException(TranscriptionError::notReady);
    return engine_->transcribeFile(path, options);
  });
}

}  // namespace murmelo
