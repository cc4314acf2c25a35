/*
 * Adapts the microphone recorder to the DictationRecorder interface the dictation controller
 * calls; it holds the recorder by reference, so the recorder must outlive it.
 */
#pragma once

#include "dictation/DictationRecorder.h"

namespace murmelo {

class AudioRecorder;
class RecorderError;

// The microphone recorder as the dictation controller uses it.
class RecorderAdapter : public DictationRecorder {
 public:
  explicit RecorderAdapter(AudioRecorder& recorder) : recorder_(recorder) {}

  void start(StartDone done) override;
  StopOutcome stop() override;
  void cancel() override;
  void discard(const Recording& recording) override;
  void snapshot(QObject* context, SnapshotDone done) override;

  static Failure failureOf(const RecorderError& error);

 private:
  AudioRecorder& recorder_;
};

}  // namespace murmelo
