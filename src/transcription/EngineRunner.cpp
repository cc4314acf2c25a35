/*
 * Runs speech-engine work on two threads of its own. Each public call wraps its work in a lambda
 * that submit queues to a QObject living on one of them: thread_ for load, install, unload and
 * transcribe, the only code that touches engine_; loaderThread_ for prepare, which only builds an
 * engine and returns it. Each operation reports its result or exception through a shared
 * QPromise's future. The atomic stopping_ feeds every stop check on both threads, which is how the
 * destructor cuts downloads and transcriptions short. Calling prepare and then install swaps
 * models without pausing the transcriptions queued on thread_.
 */
#include "transcription/EngineRunner.h"

#include "transcription/TranscriptionError.h"

#include <QMetaObject>
#include <QPromise>

namespace murmelo {

EngineRunner::EngineRunner(std::unique_ptr<SpeechEngineLoader> loader, ModelStore store)
    : loader_(std::move(loader)),
      store_(std::move(store)),
      worker_(std::make_unique<QObject>()),
      loaderWorker_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("EngineRunner"));
  worker_->moveToThread(&thread_);
  thread_.start();
  loaderThread_.setObjectName(QStringLiteral("EngineLoader"));
  loaderWorker_->moveToThread(&loaderThread_);
  loaderThread_.start();
}

EngineRunner::~EngineRunner() {
  // A model download or a long transcription can take minutes; quitting must not wait for it.
  stopping_ = true;
  // Both threads are told to quit before either is waited on, so they wind down side by side;
  // stopping_ is already set, so their stop checks end a running download or transcription early.
  loaderThread_.quit();
  thread_.quit();
  loaderThread_.wait();
  thread_.wait();
}

template <typename T>
QFuture<T> EngineRunner::submit(QObject& worker, std::function<T()> operation) {
  // QPromise cannot be copied into a queued functor; share it. An operation dropped when the
  // runner goes away destroys its unfinished promise, which cancels the future.
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  // finish below runs on success and after an exception alike, so every operation that actually
  // runs completes its future.
  promise->start();
  QMetaObject::invokeMethod(
      &worker,
      [promise, operation = std::move(operation)] {
        try {
          if constexpr (std::is_void_v<T>) {
            operation();
          } else {
            promise->addResult(operation());
          }
        } catch (...) {
          // The future rethrows this to whoever reads it, for example a ModelDownloadException
          // from modelPath.
          promise->setException(std::current_exception());
        }
        promise->finish();
      },
      Qt::QueuedConnection);
  return future;
}

QString EngineRunner::modelPath(const QString& variant, bool allowDownload,
                                const ModelDownloader::Progress& progress,
                                const ModelDownloader::StopRequested& stop) const {
  if (allowDownload) return store_.ensureModel(variant, progress, stop);
  const QString installed = store_.installedModelPath(variant);
  if (!installed.isEmpty()) return installed;
  // The error tells two cases apart: a variant the catalogue knows but that has no local copy
  // gives notInstalled, and an unknown name gives unknownVariant.
  throw ModelDownloadException(
      store_.find(variant) ? ModelDownloadError::notInstalled : ModelDownloadError::unknownVariant,
      QStringLiteral("The model \"%1\" is not downloaded yet").arg(variant));
}

QFuture<void> EngineRunner::load(const QString& variant, ModelDownloader::Progress progress) {
  return submit<void>(*worker_, [this, variant, progress = std::move(progress)] {
    // Only runner shutdown cancels this download. Because it runs on thread_, transcriptions
    // queued after it wait until the new engine is in place.
    const QString path = modelPath(variant, true, progress, [this] { return stopping_.load(); });
    engine_ = loader_->load(path);
  });
}

QFuture<std::shared_ptr<SpeechEngine>> EngineRunner::prepare(
    const QString& variant, bool allowDownload, ModelDownloader::Progress progress,
    ModelDownloader::StopRequested abandoned) {
  return submit<std::shared_ptr<SpeechEngine>>(
      *loaderWorker_,
      [this, variant, allowDownload, progress = std::move(progress),
       abandoned = std::move(abandoned)]() -> std::shared_ptr<SpeechEngine> {
        const auto stop = [this, &abandoned] {
          return stopping_.load() || (abandoned && abandoned());
        };
        const QString path = modelPath(variant, allowDownload, progress, stop);
        // Checked again after the path is resolved, so a change abandoned while the download
        // finished skips the costly load.
        if (stop()) {
          throw ModelDownloadException(ModelDownloadError::cancelled,
                                       QStringLiteral("The model change was abandoned"));
        }
        return loader_->load(path);
      });
}

QFuture<void> EngineRunner::install(std::shared_ptr<SpeechEngine> engine) {
  // mutable lets the captured pointer be moved into engine_ instead of copied.
  return submit<void>(*worker_, [this, engine = std::move(engine)]() mutable {
    engine_ = std::move(engine);  // the old engine is freed here, off the main thread
  });
}

QFuture<void> EngineRunner::unload() {
  return submit<void>(*worker_, [this] { engine_.reset(); });
}

QFuture<std::vector<SpeechSegment>> EngineRunner::transcribe(const QString& path,
                                                             DecodingOptions options) {
  // Wraps the caller's abort so the engine also stops at shutdown. The same stop is checked before
  // the work starts, which reports cancelled ahead of notReady.
  std::function<bool()> stop = [this, callerAbort = std::move(options.abort)] {
    return stopping_.load() || (callerAbort && callerAbort());
  };
  options.abort = stop;
  return submit<std::vector<SpeechSegment>>(
      *worker_, [this, path, options = std::move(options), stop] {
        if (stop()) throw TranscriptionException(TranscriptionError::cancelled);
        if (!engine_) throw TranscriptionException(TranscriptionError::notReady);
        return engine_->transcribeFile(path, options);
      });
}

}  // namespace murmelo
