#include "onboarding/ModelChoice.h"

#include "core/Preferences.h"
#include "onboarding/OnboardingCatalogue.h"
#include "transcription/ModelDownloadTask.h"

namespace murmelo {

ModelChoice::ModelChoice(Preferences& preferences, ModelStore store, QObject* parent)
    : QObject(parent), preferences_(preferences), store_(std::move(store)) {
  const CatalogueEntry* stored =
      catalogueEntryForVariant(preferences_.string(QLatin1String(keys::modelVariant)));
  selectedID_ = QLatin1String(stored ? stored->id : recommendedCatalogueID);
}

ModelChoice::~ModelChoice() = default;

QString ModelChoice::selectedID() const {
  return selectedID_;
}

QString ModelChoice::variantOf(const QString& id) const {
  const CatalogueEntry* entry = findCatalogueEntry(id);
  return entry ? QLatin1String(entry->variant) : QString();
}

ModelChoice::Status ModelChoice::status() const {
  const QString variant = variantOf(selectedID_);
  if (task_ && task_->isRunning() && task_->variantId() == variant) return Status::downloading;
  if (isInstalled(selectedID_)) return Status::installed;
  return failure_.isEmpty() ? Status::notDownloaded : Status::failed;
}

bool ModelChoice::isInstalled(const QString& id) const {
  const QString variant = variantOf(id);
  return !variant.isEmpty() && !store_.installedModelPath(variant).isEmpty();
}

void ModelChoice::select(const QString& id) {
  const QString variant = variantOf(id);
  if (variant.isEmpty()) return;
  if (id != selectedID_) failure_.clear();
  selectedID_ = id;
  preferences_.set(QLatin1String(keys::modelVariant), variant);
  if (store_.installedModelPath(variant).isEmpty()) {
    startDownload(variant);
  } else if (task_ && task_->isRunning()) {
    task_.reset();  // the other entry's download is no longer wanted
  }
  emit changed();
}

void ModelChoice::download() {
  select(selectedID_);
}

void ModelChoice::cancel() {
  if (task_) task_->cancel();
}

void ModelChoice::startDownload(const QString& variant) {
  if (task_ && task_->isRunning() && task_->variantId() == variant) return;
  task_ = std::make_unique<ModelDownloadTask>(store_, variant);
  fraction_ = 0;
  failure_.clear();
  ModelDownloadTask* task = task_.get();
  connect(task, &ModelDownloadTask::progress, this, [this](double fraction) {
    fraction_ = fraction;
    emit changed();
  });
  connect(task, &ModelDownloadTask::finished, this, &ModelChoice::changed);
  connect(task, &ModelDownloadTask::cancelled, this, &ModelChoice::changed);
  connect(task, &ModelDownloadTask::failed, this, [this](const QString& message) {
    failure_ = message;
    emit changed();
  });
  task->start();
}

}  // namespace murmelo
