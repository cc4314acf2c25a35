#include "transcription/TranscriptionService.h"

#include "core/ExceptionText.h"
#include "core/Log.h"
#include "core/Preferences.h"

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

}  // namespace

TranscriptionService::TranscriptionService(Preferences& preferences,
                                           std::unique_ptr<EngineRunner> runner, QObject* parent)
    : QObject(parent), preferences_(preferences), runner_(std::move(runner)) {
  qRegisterMetaType<murmelo::LoadState>();
}

TranscriptionService::~TranscriptionService() = default;

void TranscriptionService::setState(LoadState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit stateChanged(state_);
}

QFuture<void> TranscriptionService::preload() {
  if (state_.kind != LoadState::Case::idle && state_.kind != LoadState::Case::failed) {
    return QtFuture::makeReadyFuture();
  }
  setState(LoadState::loading());
  const QString variant = preferences_.string(QLatin1String(keys::modelVariant));
  logLine(QStringLiteral("preload begin — model=") + variant);
  // The continuation runs on this object's thread and is dropped if the service is gone.
  return runner_->load(variant).then(this, [this, variant](QFuture<void> loaded) {
    try {
      loaded.waitForFinished();  // rethrows the load's error
      logLine(QStringLiteral("preload succeeded"));
      loadedVariant_ = variant;
      setState(LoadState::ready());
    } catch (...) {
      const QString message = exceptionText(std::current_exception());
      log(QStringLiteral("speech engine preload failed"), message);
      setState(LoadState::failed(message));
    }
  });
}

QFuture<QString> TranscriptionService::transcribe(const QString& path,
                                                  std::function<bool()> abort) {
  if (state_.kind != LoadState::Case::ready) {
    return failedFuture<QString>(
        std::make_exception_ptr(TranscriptionException(TranscriptionError::notReady)));
  }
  const auto language = languageCode(preferences_.string(QLatin1String(keys::modelLanguage)));
  const double temperature = preferences_.number(QLatin1String(keys::modelTemperature));
  DecodingOptions options = decodingOptions(language, temperature);
  options.beamSize = beamSize(preferences_.string(QLatin1String(keys::modelBeamSize)));
  options.abort = std::move(abort);
  return runner_->transcribe(path, std::move(options))
      .then(this,
            [](const std::vector<SpeechSegment>& segments) { return joinSegments(segments); });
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
