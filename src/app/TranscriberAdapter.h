#pragma once

#include "dictation/DictationTranscriber.h"

namespace murmelo {

class TranscriptionService;

// The transcription service as the dictation controller uses it.
class TranscriberAdapter : public DictationTranscriber {
 public:
  explicit TranscriberAdapter(TranscriptionService& service) : service_(service) {}

  bool isReady() const override;
  QString statusText() const override;
  // The model of the transcription that finished last, which the controller stores with its
  // record; before any, the one loaded.
  QString loadedModelName() const override;
  void transcribe(const QString& path, QObject* context, Done done, Abort abort) override;

 private:
  TranscriptionService& service_;
  QString lastModel_;
};

}  // namespace murmelo
