#include "app/LiveTextSpeed.h"

#include "core/Log.h"
#include "onboarding/ModelRecommendation.h"
#include "onboarding/OnboardingCatalogue.h"
#include "platform/speech/EncoderSpeedProbe.h"
#include "transcription/TranscriptionService.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <cmath>
#include <memory>

namespace murmelo {
namespace {

// Whisper's encoder sees 50 positions a second of audio.
constexpr double positionsPerSecond = 50;

// The catalogue entry of the variant's family: every variant of a family ("base", "base.en",
// a quantised "base") shares its encoder's size.
const CatalogueEntry* familyOf(const QString& variant) {
  const CatalogueEntry* found = nullptr;
  for (const CatalogueEntry& entry : onboardingCatalogue()) {
    const QString marker = QStringLiteral("-") + QLatin1String(entry.id);
    const qsizetype at = variant.indexOf(marker);
    if (at < 0) continue;
    const qsizetype end = at + marker.size();
    if (end == variant.size() || !variant[end].isLetterOrNumber()) found = &entry;
  }
  return found;
}

}  // namespace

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
  if (measuring_ || flopsPerSecond_) return;
  if (transcription_.state().kind != LoadState::Case::ready) return;
  measuring_ = true;
  QPointer<LiveTextSpeed> self(this);
  auto promise = std::make_shared<QPromise<double>>();
  QFuture<double> speed = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise] {
    promise->addResult(EncoderSpeedProbe::measure());
    promise->finish();
  });
  speed.then(this, [self](double flopsPerSecond) {
    if (!self) return;
    self->measuring_ = false;
    self->flopsPerSecond_ = flopsPerSecond;
    // Whether words show while the key is held depends on this one measurement, taken on a
    // machine that may be busy at the time; the log says which way it went.
    const LivePassBudget::Verdict verdict = self->verdict();
    logLine(QStringLiteral("live text speed — %1 GFLOP/s: %2")
                .arg(flopsPerSecond / 1e9, 0, 'f', 0)
                .arg(verdict.keepsUp ? QStringLiteral("keeps up") : verdict.reason));
    emit self->verdictChanged();
  });
}

std::optional<double> LiveTextSpeed::passSeconds(const QString& variant, double flopsPerSecond) {
  const CatalogueEntry* family = familyOf(variant);
  if (!family || !(flopsPerSecond > 0)) return std::nullopt;
  const int positions = int(LivePassBudget::passAudioSeconds * positionsPerSecond);
  return ModelRecommendation::encoderFlops(family->encoderWidth, family->encoderLayers, positions) /
         flopsPerSecond;
}

QString LiveTextSpeed::familyName(const QString& variant) {
  const CatalogueEntry* family = familyOf(variant);
  return family ? QLatin1String(family->name) : QString();
}

LivePassBudget::Verdict LiveTextSpeed::verdict() const {
  const QString variant = transcription_.loadedVariant();
  if (variant.isEmpty()) return LivePassBudget::judge({}, std::nullopt);
  const QString name = familyName(variant);
  if (name.isEmpty()) return {false, QStringLiteral("Not available for this model")};
  if (!flopsPerSecond_) return LivePassBudget::judge(name, std::nullopt);
  if (!(*flopsPerSecond_ > 0)) {
    return {false, QStringLiteral("This computer's speed could not be measured")};
  }
  return LivePassBudget::judge(name, passSeconds(variant, *flopsPerSecond_).value_or(HUGE_VAL));
}

}  // namespace murmelo
