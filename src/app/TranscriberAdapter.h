#pragma once

#include "core/DictationTranscriber.h"

namespace murmelo {

class TranscriptionService;

// The transcription service as the dictation controller uses it.
class TranscriberAdapter : public DictationTranscriber {
 public:
  explicit TranscriberAdapter(TranscriptionService& service) : service_(service) {}

  bool isReady() const override;
  QString statusText() const override;
  QString loadedModelName() const override;
  void transcribe(const QString& path, QObject* context, Done done) override;

 private:
  TranscriptionService& service_;
};

}  // namespace murmelo
