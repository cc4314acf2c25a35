#pragma once

#include "platform/speech/SpeechEngine.h"
#include "transcription/ModelStore.h"

#include <QFuture>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace murmelo {

// Owns the speech engine and runs every operation on it one at a time, in order, on its own
// thread. Each operation returns a future; its result or exception is available once the
// operation ran, and continuations attached with a context object run on that object's
// thread (the main thread for the service).
class EngineRunner {
 public:
  EngineRunner(std::unique_ptr<SpeechEngineLoader> loader, ModelStore store);
  // Stops a running download or transcription and waits for it to end, which the engine
  // does between two steps of its work; queued operations are dropped (their futures are
  // cancelled).
  ~EngineRunner();
  EngineRunner(const EngineRunner&) = delete;
  EngineRunner& operator=(const EngineRunner&) = delete;

  // Fetches the variant's model when it is missing, loads it, and keeps the engine, replacing
  // any previous one. The progress callback (called on the runner's thread) follows a download.
  QFuture<void> load(const QString& variant, ModelDownloader::Progress progress = {});

  // Makes an engine for the variant without touching the one in use: on a loading thread of
  // its own, so transcriptions go on meanwhile. A missing model is downloaded only when
  // `allowDownload`; otherwise that fails with ModelDownloadError::notInstalled. Once
  // `abandoned` says true (polled during the download and before loading) the work stops with
  // ModelDownloadError::cancelled. The progress callback runs on the loading thread.
  QFuture<std::shared_ptr<SpeechEngine>> prepare(const QString& variant, bool allowDownload,
                                                 ModelDownloader::Progress progress,
                                                 ModelDownloader::StopRequested abandoned);
  // Puts a prepared engine in place of the one in use, after the operations queued before it
  // (which still run on the old engine); the old engine is freed there.
  QFuture<void> install(std::shared_ptr<SpeechEngine> engine);

  // Frees the engine in use after the operations queued before (for a model too big to load
  // beside it); transcriptions fail as not ready until the next load.
  QFuture<void> unload();

  const ModelStore& store() const { return store_; }

  // Transcribes a WAVE file. Fails with TranscriptionError::notReady while no engine is loaded;
  // engine errors come through unchanged. Once `options.abort` returns true the work stops:
  // not yet begun, it fails with TranscriptionError::cancelled; under way, with the engine's
  // error.
  QFuture<std::vector<SpeechSegment>> transcribe(const QString& path, DecodingOptions options);

 private:
  template <typename T>
  static QFuture<T> submit(QObject& worker, std::function<T()> operation);
  QString modelPath(const QString& variant, bool allowDownload,
                    const ModelDownloader::Progress& progress,
                    const ModelDownloader::StopRequested& stop) const;

  std::unique_ptr<SpeechEngineLoader> loader_;
  ModelStore store_;
  std::shared_ptr<SpeechEngine> engine_;  // touched only on thread_
  std::atomic<bool> stopping_ = false;
  QThread thread_;
  std::unique_ptr<QObject> worker_;  // lives on thread_; operations are queued to it
  // Where replacement engines are made, one at a time, beside the engine in use.
  QThread loaderThread_;
  std::unique_ptr<QObject> loaderWorker_;
};

}  // namespace murmelo
