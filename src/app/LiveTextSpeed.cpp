#include "app/LiveTextSpeed.h"

#include "core/Log.h"
#include "transcription/InstalledModels.h"
#include "transcription/ModelCost.h"
#include "transcription/TranscriptionService.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <cmath>
#include <memory>

namespace murmelo {

LiveTextSpeed::LiveTextSpeed(TranscriptionService& transcription, QObject* parent)
    : QObject(parent), transcription_(transcription) {
  connect(&transcription_, &TranscriptionService::stateChanged, this, [this] {
    measureOnce();
    emit verdictChanged();
  });
  measureOnce();
}

// The probe keeps every core busy for a quarter second, so it waits for the model's load
// rather than slowing it down.
void LiveTextSpeed::measureOnce() {
  if (measuring_ || speed_) return;
  if (transcription_.state().kind != LoadState::Case::ready) return;
  measuring_ = true;
  QPointer<LiveTextSpeed> self(this);
  auto promise = std::make_shared<QPromise<EngineSpeed>>();
  QFuture<EngineSpeed> speed = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise] {
    promise->addResult(EncoderSpeedProbe::measureEngines());
    promise->finish();
  });
  speed.then(this, [self](const EngineSpeed& measured) {
    if (!self) return;
    self->measuring_ = false;
    self->speed_ = measured;
    // Whether words show while the key is held depends on this one measurement, taken on a
    // machine that may be busy at the time; the log says which way it went.
    const LivePassBudget::Verdict verdict = self->verdict();
    logLine(QStringLiteral("live text speed — %1")
                .arg(verdict.keepsUp ? QStringLiteral("keeps up") : verdict.reason));
    emit self->verdictChanged();
  });
}

std::optional<double> LiveTextSpeed::passSeconds(const QString& variant, const EngineSpeed& speed) {
  const ModelVariant* row = findModelVariant(variant);
  if (!row || row->encoderWidth == 0) return std::nullopt;
  const double seconds = ModelCost::encoderSeconds(*row, LivePassBudget::passAudioSeconds, speed);
  if (!(seconds > 0)) return std::nullopt;
  return seconds;
}

LivePassBudget::Verdict LiveTextSpeed::verdict() const {
  const QString variant = transcription_.loadedVariant();
  if (variant.isEmpty()) return LivePassBudget::judge({}, std::nullopt);
  const ModelVariant* row = findModelVariant(variant);
  if (!row || row->encoderWidth == 0) {
    return {false, QStringLiteral("Not available for this model")};
  }
  const QString name = displayName(variant);
  if (!speed_) return LivePassBudget::judge(name, std::nullopt);
  if (!speed_->known())
    return {false, QStringLiteral("This computer's speed could not be measured")};
  return LivePassBudget::judge(name, passSeconds(variant, *speed_).value_or(HUGE_VAL));
}

}  // namespace murmelo
