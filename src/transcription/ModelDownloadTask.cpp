#include "transcription/ModelDownloadTask.h"

#include <QMetaObject>
#include <QThread>

namespace murmelo {

ModelDownloadTask::ModelDownloadTask(ModelStore store, QString variantId, QObject* parent)
    : QObject(parent), store_(std::move(store)), variantId_(std::move(variantId)) {}

ModelDownloadTask::~ModelDownloadTask() {
  stopRequested_ = true;
  joinWorker();
}

void ModelDownloadTask::start() {
  if (worker_) return;
  stopRequested_ = false;
  discardPartial_ = false;
  lastPermille_ = -1;
  lastFraction_ = 0;
  lastError_.clear();
  worker_.reset(QThread::create([this] { run(); }));
  worker_->setObjectName(QStringLiteral("ModelDownload"));
  worker_->start();
}

void ModelDownloadTask::cancel() {
  stopRequested_ = true;
}

void ModelDownloadTask::discard() {
  discardPartial_ = true;
  stopRequested_ = true;
}

void ModelDownloadTask::run() {
  Outcome outcome = Outcome::finished;
  QString detail;
  try {
    detail = store_.ensureModel(
        variantId_, [this](const DownloadProgress& p) { report(p.received, p.total); },
        [this] { return stopRequested_.load(); });
  } catch (const ModelDownloadException& e) {
    outcome = e.error() == ModelDownloadError::cancelled ? Outcome::cancelled : Outcome::failed;
    detail = QString::fromUtf8(e.what());
    // Only a stop this task asked for removes the part; another process's lock means the
    // file is that process's.
    if (outcome == Outcome::cancelled && discardPartial_) store_.removePartial(variantId_);
  } catch (const std::exception& e) {
    outcome = Outcome::failed;
    detail = QString::fromUtf8(e.what());
  }
  // Queued to the owner's thread; dropped with the task if it is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, outcome, detail] { end(outcome, detail); }, Qt::QueuedConnection);
}

void ModelDownloadTask::report(qint64 received, qint64 total) {
  // The downloader calls back for every network read; a bar only needs tenth-of-a-percent
  // steps, and fewer queued events keep the owner's loop free.
  const int permille = total > 0 ? int(received * 1000 / total) : 0;
  if (permille == lastPermille_ && total > 0 && received < total) return;
  lastPermille_ = permille;
  QMetaObject::invokeMethod(
      this,
      [this, received, total] {
        lastFraction_ = total > 0 ? double(received) / double(total) : 0.0;
        emit progress(lastFraction_, received, total);
      },
      Qt::QueuedConnection);
}

void ModelDownloadTask::end(Outcome outcome, const QString& detail) {
  joinWorker();  // the worker has returned from run(); a new start() may follow at once
  switch (outcome) {
    case Outcome::finished:
      emit finished(detail);
      break;
    case Outcome::failed:
      lastError_ = detail;
      emit failed(detail);
      break;
    case Outcome::cancelled:
      emit cancelled();
      break;
  }
}

void ModelDownloadTask::joinWorker() {
  if (!worker_) return;
  worker_->wait();
  worker_.reset();
}

}  // namespace murmelo
