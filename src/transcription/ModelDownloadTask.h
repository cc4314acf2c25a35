#pragma once

#include "transcription/ModelStore.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

namespace murmelo {

// Downloads one model variant through the store on a worker thread and reports back on the
// thread that owns the task (the main thread for views). Exactly one of finished, failed or
// cancelled ends each run. The store's part file is locked while it is written, so a second
// task (or `murmelo models download`) for the same variant follows the first one's progress
// and finishes with its file instead of writing the same file; a cancelled or broken download
// resumes on the next start. Destroying a running task cancels it and waits for the worker to
// stop.
class ModelDownloadTask : public QObject {
  Q_OBJECT

 public:
  ModelDownloadTask(ModelStore store, QString variantId, QObject* parent = nullptr);
  ~ModelDownloadTask() override;

  const QString& variantId() const { return variantId_; }
  bool isRunning() const { return worker_ != nullptr; }
  // The last progress reported and the message of the last failure (empty after a start),
  // for a view that appears while the task runs or after it failed.
  double lastFraction() const { return lastFraction_; }
  const QString& lastError() const { return lastError_; }

  // Starts the download; does nothing while one is running.
  void start();
  // Asks the running download to stop; cancelled follows once it has. Harmless when idle.
  // Never waits: the worker notices within a fraction of a second, also while it waits for
  // the server or reads back a partial file.
  void cancel();
  // Cancels and, once the worker has stopped, removes the partial file: the user no longer
  // wants this model, so its bytes should not stay on the disk.
  void discard();

 signals:
  // fraction is 0 to 1 (0 while the size is unknown); received and total are bytes.
  void progress(double fraction, qint64 received, qint64 total);
  void finished(const QString& modelPath);
  void failed(const QString& message);
  void cancelled();

 private:
  enum class Outcome { finished, failed, cancelled };
  void run();
  void report(qint64 received, qint64 total);
  void end(Outcome outcome, const QString& detail);
  void joinWorker();

  ModelStore store_;
  QString variantId_;
  std::atomic<bool> stopRequested_ = false;
  std::atomic<bool> discardPartial_ = false;
  std::unique_ptr<QThread> worker_;
  int lastPermille_ = -1;    // worker thread only: limits progress reports to visible steps
  double lastFraction_ = 0;  // owner's thread
  QString lastError_;        // owner's thread
};

}  // namespace murmelo
