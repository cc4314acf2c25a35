#include "transcription/TranscriptionService.h"

#include "core/ExceptionText.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "transcription/InstalledModels.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>
#include <algorithm>
#include <cfloat>

namespace murmelo {
namespace {

template <typename T>
QFuture<T> failedFuture(std::exception_ptr error) {
  QPromise<T> promise;
  QFuture<T> future = promise.future();
  promise.start();
  promise.setException(error);
  promise.finish();
  return future;
}

bool waitsForWalkthrough(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ModelDownloadException& e) {
    return e.error() == ModelDownloadError::notInstalled;
  } catch (...) {
    return false;
  }
}

// One transcription asked of the runner, counted while it is queued or running. It is
// finished by the continuation, which runs on failure too; the destructor covers a
// continuation dropped unrun, with a runner stopped at exit.
class InFlight {
 public:
  explicit InFlight(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
    count_->fetch_add(1);
  }
  ~InFlight() { finish(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void finish() {
    if (!finished_.exchange(true)) count_->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<int>> count_;
  std::atomic<bool> finished_ = false;
};

}  // namespace

TranscriptionService::TranscriptionService(Preferences& preferences,
                                           std::unique_ptr<EngineRunner> runner, QObject* parent)
    : QObject(parent), preferences_(preferences), runner_(std::move(runner)) {
  qRegisterMetaType<murmelo::LoadState>();
  connect(&preferences_, &Preferences::changed, this, [this](const QString& key) {
    if (key == QLatin1String(keys::modelVariant) || key == QLatin1String(keys::onboardingHasSeen)) {
      useConfiguredModel();
    }
  });
}

TranscriptionService::~TranscriptionService() = default;

void TranscriptionService::setState(LoadState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit stateChanged(state_);
}

QString TranscriptionService::configuredVariant() const {
  return preferences_.string(QLatin1String(keys::modelVariant));
}

// A first start must not fetch a model of a gigabyte before the user has chosen one.
bool TranscriptionService::downloadsAllowed() const {
  return preferences_.boolValue(QLatin1String(keys::onboardingHasSeen)).value_or(false);
}

ModelDownloader::Progress TranscriptionService::postProgress(
    std::function<void(double)> onProgress) {
  auto lastPermille = std::make_shared<int>(-1);  // the runner's thread only
  return [this, lastPermille, onProgress = std::move(onProgress)](const DownloadProgress& p) {
    const int permille = p.total > 0 ? int(p.received * 1000 / p.total) : 0;
    if (permille == *lastPermille) return;
    *lastPermille = permille;
    const double fraction = p.fraction();
    // Dropped with the service: its destructor stops the runner's threads first.
    QMetaObject::invokeMethod(
        this, [onProgress, fraction] { onProgress(fraction); }, Qt::QueuedConnection);
  };
}

QFuture<void> TranscriptionService::preload() {
  if (state_.kind != LoadState::Case::idle && state_.kind != LoadState::Case::failed) {
    return QtFuture::makeReadyFuture();
  }
  const QString variant = configuredVariant();
  const ModelStore& store = runner_->store();
  if (!downloadsAllowed() && store.find(variant) && store.installedModelPath(variant).isEmpty()) {
    logLine(QStringLiteral("preload waits — model=") + variant +
            QStringLiteral(" is not downloaded, and the walkthrough lets the user choose first"));
    setState(LoadState::idle());
    return QtFuture::makeReadyFuture();
  }
  setState(LoadState::loading());
  logLine(QStringLiteral("preload begin — model=") + variant);
  auto progress = postProgress([this](double fraction) {
    const bool loading =
        state_.kind == LoadState::Case::loading || state_.kind == LoadState::Case::downloading;
    if (loading) setState(fraction >= 1 ? LoadState::loading() : LoadState::downloading(fraction));
  });
  // The continuation runs on this object's thread and is dropped if the service is gone.
  return runner_->load(variant, std::move(progress))
      .then(this, [this, variant](QFuture<void> loaded) {
        try {
          loaded.waitForFinished();  // rethrows the load's error
          logLine(QStringLiteral("preload succeeded"));
          loadedVariant_ = variant;
          setState(LoadState::ready());
        } catch (...) {
          const QString message = exceptionText(std::current_exception());
          log(QStringLiteral("speech engine preload failed"), message);
          setState(LoadState::failed(message));
          // A model chosen while this one loaded gets its own try.
          if (configuredVariant() != variant) useConfiguredModel();
          return;
        }
        // The user may have chosen another model while this one loaded.
        if (configuredVariant() != loadedVariant_) useConfiguredModel();
      });
}

void TranscriptionService::useConfiguredModel() {
  switch (state_.kind) {
    case LoadState::Case::idle:
    case LoadState::Case::failed:
      preload();
      return;
    case LoadState::Case::loading:
    case LoadState::Case::downloading:
      return;  // the running load catches up with the choice when it ends
    case LoadState::Case::ready:
      break;
  }
  const QString variant = configuredVariant();
  if (variant == pendingVariant_) return;
  if (variant == loadedVariant_) {
    if (pendingVariant_.isEmpty()) return;
    ++generation_;  // back to the model in use: the change under way is abandoned
    pendingVariant_.clear();
    setState(LoadState::ready());
    return;
  }
  startSwitch(variant);
}

bool TranscriptionService::fitsBesideEngineInUse(const QString& variant) const {
  if (!availableMemory_) return true;
  const std::optional<qint64> available = availableMemory_();
  if (!available) return true;
  const ModelStore& store = runner_->store();
  const QString installed = store.installedModelPath(variant);
  const ModelVariant* entry = store.find(variant);
  // A row without a pinned size (the Parakeet files) goes by the size its page shows.
  const qint64 size = !installed.isEmpty() ? QFileInfo(installed).size()
                      : entry              ? std::max(entry->sizeBytes, entry->shownBytes)
                                           : 0;
  // The weights are read into memory whole; the margin covers the engine's working buffers.
  constexpr qint64 workingMargin = 256LL << 20;
  return size + workingMargin <= *available;
}

void TranscriptionService::replaceEngine(const QString& variant) {
  ++generation_;  // a change under way is abandoned
  pendingVariant_.clear();
  log(QStringLiteral("model change"),
      QStringLiteral("%1 does not fit in the memory free beside %2; %2 is freed first")
          .arg(displayName(variant), displayName(loadedVariant_)));
  loadedVariant_.clear();
  runner_->unload();
  setState(LoadState::idle());
  preload();
}

void TranscriptionService::startSwitch(const QString& variant) {
  if (!fitsBesideEngineInUse(variant)) return replaceEngine(variant);
  const int generation = ++generation_;
  pendingVariant_ = variant;
  const QString name = displayName(variant);
  logLine(QStringLiteral("model change begin — model=") + variant);
  setState(LoadState::switching(name, -1));
  auto progress = postProgress([this, generation, name](double fraction) {
    if (generation == generation_)
      setState(LoadState::switching(name, fraction >= 1 ? -1 : fraction));
  });
  auto abandoned = [this, generation] { return generation_.load() != generation; };
  runner_->prepare(variant, downloadsAllowed(), std::move(progress), std::move(abandoned))
      .then(this, [this, variant, generation](QFuture<std::shared_ptr<SpeechEngine>> prepared) {
        finishSwitch(variant, generation, std::move(prepared));
      });
}

void TranscriptionService::finishSwitch(const QString& variant, int generation,
                                        QFuture<std::shared_ptr<SpeechEngine>> prepared) {
  if (generation != generation_) return;  // another choice replaced this one; its engine goes
  pendingVariant_.clear();
  try {
    std::shared_ptr<SpeechEngine> engine = prepared.result();  // rethrows the error
    // From here on every transcription asked for runs on the new engine; those queued before
    // still finish on the old one, which is freed after them.
    loadedVariant_ = variant;
    runner_->install(std::move(engine));
    logLine(QStringLiteral("model change succeeded — model=") + variant);
    setState(LoadState::ready());
  } catch (...) {
    const QString message = exceptionText(std::current_exception());
    log(QStringLiteral("speech engine model change failed"), message);
    setState(LoadState::switchFailed(
        QStringLiteral("Could not switch to %1: %2").arg(displayName(variant), message)));
    // The setting names the model that transcribes, so the picker shows it and a restart
    // loads it; a model that only waits for the walkthrough to be downloaded stays chosen.
    if (!waitsForWalkthrough(std::current_exception())) {
      preferences_.set(QLatin1String(keys::modelVariant), loadedVariant_);
    }
    return;
  }
  if (configuredVariant() != loadedVariant_) useConfiguredModel();
}

QFuture<QString> TranscriptionService::transcribe(const QString& path, std::function<bool()> abort,
                                                  Pass pass) {
  if (state_.kind != LoadState::Case::ready) {
    return failedFuture<QString>(
        std::make_exception_ptr(TranscriptionException(TranscriptionError::notReady)));
  }
  const auto language = languageCode(preferences_.string(QLatin1String(keys::modelLanguage)));
  const double temperature = preferences_.number(QLatin1String(keys::modelTemperature));
  DecodingOptions options = decodingOptions(language, temperature);
  options.beamSize = beamSize(preferences_.string(QLatin1String(keys::modelBeamSize)));
  if (pass == Pass::live) options = options.forLivePass();
  options.abort = std::move(abort);
  auto inFlight = std::make_shared<InFlight>(transcriptionsInFlight_);
  return runner_->transcribe(path, std::move(options))
      .then(this, [inFlight](QFuture<std::vector<SpeechSegment>> done) {
        inFlight->finish();
        return joinSegments(done.result());
      });
}

bool TranscriptionService::isBusy() const {
  return transcriptionsInFlight_->load() > 0 || !pendingVariant_.isEmpty();
}

std::optional<QString> TranscriptionService::languageCode(const QString& languageName) {
  if (languageName == QLatin1String("English")) return QStringLiteral("en");
  if (languageName == QLatin1String("Spanish")) return QStringLiteral("es");
  if (languageName == QLatin1String("Japanese")) return QStringLiteral("ja");
  return std::nullopt;
}

DecodingOptions TranscriptionService::decodingOptions(std::optional<QString> language,
                                                      double temperature) {
  DecodingOptions options;  // its defaults are the fixed settings
  options.language = std::move(language);
  // A stored value beyond float's range must not reach the conversion.
  options.temperature =
      static_cast<float>(std::clamp(temperature, -double(FLT_MAX), double(FLT_MAX)));
  return options;
}

int TranscriptionService::beamSize(const QString& stored) {
  bool ok = false;
  const int beam = stored.trimmed().toInt(&ok);
  if (!ok) return 5;
  return std::clamp(beam, 1, kMaxBeamSize);
}

QString TranscriptionService::joinSegments(const std::vector<SpeechSegment>& segments) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(segments.size()));
  for (const SpeechSegment& segment : segments) texts.append(segment.text);
  return texts.join(QLatin1Char(' ')).trimmed();
}

}  // namespace murmelo
