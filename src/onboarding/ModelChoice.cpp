/*
 * Keeps the walkthrough's model choice: the selected catalogue entry, whether it is downloading,
 * installed, loading or failed, and at most one download task. A selection is written to the
 * modelVariant preference only once its model is on disk, either directly or when its download
 * finishes, and every ending of a download tells the engine to use the configured model. Engine
 * speed estimates can replace the recommended entry, and with it the selection until the user
 * picks one. Each change is announced through changed().
 */
#include "onboarding/ModelChoice.h"

#include "core/Preferences.h"
#include "onboarding/ModelRecommendation.h"
#include "onboarding/OnboardingCatalogue.h"
#include "transcription/ModelDownloadTask.h"
#include "transcription/TranscriptionService.h"

namespace murmelo {

ModelChoice::ModelChoice(Preferences& preferences, ModelStore store, TranscriptionService* engine,
                         QObject* parent, QString languageCode)
    : QObject(parent),
      preferences_(preferences),
      store_(std::move(store)),
      engine_(engine),
      recommendedID_(QLatin1String(recommendedCatalogueID)),
      languageCode_(languageCode.isEmpty() ? ModelRecommendation::systemLanguageCode()
                                           : std::move(languageCode)) {
  // A stored variant that matches a catalogue entry counts as the user's choice, so later speed
  // estimates leave the selection alone.
  const CatalogueEntry* stored =
      catalogueEntryForVariant(preferences_.string(QLatin1String(keys::modelVariant)));
  userChose_ = stored != nullptr;
  selectedID_ = QLatin1String(stored ? stored->id : recommendedCatalogueID);
  if (engine_) connect(engine_, &TranscriptionService::stateChanged, this, &ModelChoice::changed);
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
  // A running task counts only when it downloads the selected variant.
  if (task_ && task_->isRunning() && task_->variantId() == variant) return Status::downloading;
  if (isInstalled(selectedID_)) {
    if (!engine_ || engine_->loadedVariant() == variant) return Status::installed;
    // An installed model the engine has not loaded is loading, or failed once failure() finds an
    // engine message.
    return failure().isEmpty() ? Status::loading : Status::failed;
  }
  return failure_.isEmpty() ? Status::notDownloaded : Status::failed;
}

QString ModelChoice::failure() const {
  // A download failure takes precedence; the engine's state is consulted only for an installed
  // selection.
  if (!failure_.isEmpty() || !engine_ || !isInstalled(selectedID_)) return failure_;
  const LoadState& engine = engine_->state();
  if (engine.kind == LoadState::Case::failed) return engine.message;
  if (engine.kind == LoadState::Case::ready && engine.switchingTo.isEmpty()) return engine.message;
  return {};
}

bool ModelChoice::isInstalled(const QString& id) const {
  const QString variant = variantOf(id);
  return !variant.isEmpty() && !store_.installedModelPath(variant).isEmpty();
}

void ModelChoice::select(const QString& id) {
  const QString variant = variantOf(id);
  if (variant.isEmpty()) return;
  // Reselecting the same id keeps its failure and its download.
  if (id != selectedID_) {
    failure_.clear();
    abandonDownload();
  }
  selectedID_ = id;
  userChose_ = true;
  // Stored (and so taken up by the engine) once the model is on disk: until then the engine
  // has nothing new to load, and a card clicked through mid-download costs no file write.
  if (isInstalled(id)) preferences_.set(QLatin1String(keys::modelVariant), variant);
  emit changed();
}

void ModelChoice::download() {
  const QString variant = variantOf(selectedID_);
  if (variant.isEmpty() || isInstalled(selectedID_)) return;
  startDownload(variant);
  emit changed();
}

void ModelChoice::cancel() {
  abandonDownload();
  emit changed();
}

void ModelChoice::commit() {
  const QString variant = variantOf(selectedID_);
  if (!variant.isEmpty()) preferences_.set(QLatin1String(keys::modelVariant), variant);
}

void ModelChoice::setEngineSpeed(const EngineSpeed& speed) {
  estimates_ = ModelRecommendation::estimateSeconds(speed);
  // With no estimates the recommendation and selection stay as they were and no change is emitted.
  if (estimates_.empty()) return;
  recommendedID_ = ModelRecommendation::recommendedID(estimates_, languageCode_);
  if (!userChose_) selectedID_ = recommendedID_;
  emit changed();
}

double ModelChoice::estimateSeconds(const QString& id) const {
  const auto catalogue = onboardingCatalogue();
  // Estimates are matched to the onboarding catalogue by position: the i-th estimate belongs to
  // the i-th entry, and an id beyond the estimates gets 0.
  for (size_t i = 0; i < estimates_.size() && i < catalogue.size(); ++i) {
    if (id == QLatin1String(catalogue[i].id)) return estimates_[i];
  }
  return 0;
}

void ModelChoice::startDownload(const QString& variant) {
  // Asking again for the variant already downloading keeps that task.
  if (task_ && task_->isRunning() && task_->variantId() == variant) return;
  abandonDownload();
  task_ = std::make_unique<ModelDownloadTask>(store_, variant);
  fraction_ = 0;
  failure_.clear();
  ModelDownloadTask* task = task_.get();
  connect(task, &ModelDownloadTask::progress, this, [this](double fraction) {
    fraction_ = fraction;
    emit changed();
  });
  connect(task, &ModelDownloadTask::finished, this, [this, variant] {
    // Stored only when the finished variant is still the selected one.
    if (variant == variantOf(selectedID_)) commit();  // the engine takes it up from here
    downloadEnded();
  });
  connect(task, &ModelDownloadTask::cancelled, this, &ModelChoice::downloadEnded);
  connect(task, &ModelDownloadTask::failed, this, [this](const QString& message) {
    failure_ = message;
    downloadEnded();
  });
  task->start();
}

// The task is let go without waiting for its worker, which may be waiting for the server:
// it deletes itself once the worker has stopped. Its partial file stays, so choosing the model
// again (here, in the settings or from the command line) resumes where it stopped.
void ModelChoice::abandonDownload() {
  if (!task_) return;
  ModelDownloadTask* task = task_.release();
  // Disconnected from this choice first, so a late ending neither commits nor emits changed().
  task->disconnect(this);
  if (!task->isRunning()) {
    delete task;
    return;
  }
  // Whichever ending the task reports, it is deleted later on the event loop.
  connect(task, &ModelDownloadTask::finished, task, &QObject::deleteLater);
  connect(task, &ModelDownloadTask::cancelled, task, &QObject::deleteLater);
  connect(task, &ModelDownloadTask::failed, task, &QObject::deleteLater);
  task->setParent(this);  // destroyed with the choice at the latest
  task->cancel();
}

void ModelChoice::downloadEnded() {
  // Called on every ending, cancelled and failed included, so the engine picks up whatever the
  // preference now names.
  if (engine_) engine_->useConfiguredModel();
  emit changed();
}

}  // namespace murmelo
