/*
 * Keeps one lazily made download task per variant id for the life of this object. When a task
 * finishes, it announces the install and, if there is an engine, asks it to load the configured
 * model.
 */
#include "transcription/ModelDownloads.h"

#include "transcription/TranscriptionService.h"

namespace murmelo {

ModelDownloads::ModelDownloads(ModelStore store, TranscriptionService* engine, QObject* parent)
    : QObject(parent), store_(std::move(store)), engine_(engine) {}

ModelDownloadTask& ModelDownloads::task(const QString& variantId) {
  auto& slot = tasks_[variantId];
  if (!slot) {
    slot = std::make_unique<ModelDownloadTask>(store_, variantId);
    // The connection is made only when the slot is first filled, so each finish of a task emits
    // installed once, however often task() is called.
    connect(slot.get(), &ModelDownloadTask::finished, this, [this, variantId] {
      emit installed(variantId);
      if (engine_) engine_->useConfiguredModel();
    });
  }
  return *slot;
}

bool ModelDownloads::isRunning(const QString& variantId) const {
  const auto it = tasks_.find(variantId);
  return it != tasks_.end() && it->second->isRunning();
}

}  // namespace murmelo
