#pragma once

#include "dictation/LivePassBudget.h"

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

  // The encoder's time for one live pass of `variant` at `flopsPerSecond`; none for a model
  // of unknown size.
  static std::optional<double> passSeconds(const QString& variant, double flopsPerSecond);
  // The model's family name ("Base") for a variant id ("openai_whisper-base.en"), or empty.
  static QString familyName(const QString& variant);

 signals:
  void verdictChanged();

 private:
  void measureOnce();

  TranscriptionService& transcription_;
  bool measuring_ = false;
  std::optional<double> flopsPerSecond_;
};

}  // namespace murmelo
