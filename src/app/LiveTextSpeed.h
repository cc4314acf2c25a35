#pragma once

#include "dictation/LivePassBudget.h"
#include "platform/speech/EncoderSpeedProbe.h"

#include <QObject>
#include <optional>

namespace murmelo {

class TranscriptionService;

// Whether live passes of the loaded model keep up on this machine: the engine's speed probe,
// run once in the background when a model is first ready, against the model's encoder size.
class LiveTextSpeed : public QObject {
  Q_OBJECT
 public:
  explicit LiveTextSpeed(TranscriptionService& transcription, QObject* parent = nullptr);

  LivePassBudget::Verdict verdict() const;
  bool keepsUp() const { return verdict().keepsUp; }

  // The encoder's time for one live pass of `variant` at `speed`, either family; none for a
  // model the catalogue does not know the size of.
  static std::optional<double> passSeconds(const QString& variant, const EngineSpeed& speed);

 signals:
  void verdictChanged();

 private:
  void measureOnce();

  TranscriptionService& transcription_;
  bool measuring_ = false;
  std::optional<EngineSpeed> speed_;
};

}  // namespace murmelo
