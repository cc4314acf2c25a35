/*
 * Translates AudioRecorder's calls, exceptions and recordings into the DictationRecorder
 * interface. Errors become Failure values with a kind, a description and any partial recording,
 * and each recording's url becomes the Recording path.
 */
#include "app/RecorderAdapter.h"

#include "capture/AudioRecorder.h"

#include <QFile>

namespace murmelo {

// Only permissionDenied and interrupted keep their own kind; every other kind maps to other.
DictationRecorder::Failure RecorderAdapter::failureOf(const RecorderError& error) {
  Failure failure;
  failure.description = error.description();
  switch (error.kind()) {
    case RecorderError::Kind::permissionDenied:
      failure.kind = Failure::Kind::permissionDenied;
      break;
    case RecorderError::Kind::interrupted:
      failure.kind = Failure::Kind::interrupted;
      break;
    default:
      failure.kind = Failure::Kind::other;
      break;
  }
  if (error.recording())
    failure.recording = Recording{error.recording()->url, error.recording()->duration};
  return failure;
}

void RecorderAdapter::start(StartDone done) {
  recorder_.start([done = std::move(done)](std::exception_ptr error) {
    // No exception means the recording started.
    if (!error) return done(std::nullopt);
    try {
      std::rethrow_exception(error);
    } catch (const RecorderError& recorderError) {
      // Anything derived from std::exception but not a RecorderError is reported as other, with
      // its what() text.
      done(failureOf(recorderError));
    } catch (const std::exception& other) {
      done(Failure{Failure::Kind::other, QString::fromLocal8Bit(other.what()), std::nullopt});
    }
  });
}

DictationRecorder::StopOutcome RecorderAdapter::stop() {
  try {
    const AudioRecorder::Recording recording = recorder_.stop();
    return {Recording{recording.url, recording.duration}, std::nullopt};
  } catch (const RecorderError& error) {
    Failure failure = failureOf(error);
    // A failed stop still hands back any partial recording, so the caller can keep or discard it.
    return {failure.recording, failure};
  }
}

void RecorderAdapter::cancel() {
  recorder_.cancel();
}

void RecorderAdapter::discard(const Recording& recording) {
  // The result of the removal is ignored.
  QFile::remove(recording.path);
}

void RecorderAdapter::snapshot(QObject* context, SnapshotDone done) {
  recorder_.snapshot(
      context, [done = std::move(done)](const std::optional<AudioRecorder::Recording>& soFar) {
        // Nothing recorded yet gives nullopt.
        done(soFar ? std::optional(Recording{soFar->url, soFar->duration}) : std::nullopt);
      });
}

}  // namespace murmelo
