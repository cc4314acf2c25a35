/*
 * Runs one recording. The constructor builds the stream, converter, file and optional cue filter,
 * and throws if any of the last three fail. `start` begins capture; each block then goes from the
 * capture thread through conversion, filtering, 16-bit quantizing, the file, the sample copy and
 * the meter. `stop` or `cancel` end it from the caller's side. `lock_` guards the meter, the
 * failure, the first-block time and the written samples, which both threads touch.
 */
#include "capture/RecordingSession.h"

#include "capture/RecorderError.h"
#include "core/Log.h"
#include "platform/audio/SoundCues.h"

#include <QFile>

namespace murmelo {
namespace {

// The cue reaches the microphone after the output's and the input's latencies; this much of
// the recording is filtered to be sure of covering it.
constexpr double cueFilterSeconds = SoundCues::startCueSeconds + 0.9;

}  // namespace

RecordingSession::RecordingSession(AudioInput& input, Settings settings, Bridges bridges)
    : settings_(std::move(settings)),
      bridges_(std::move(bridges)),
      stream_(input.createStream(blockFrames)),
      meter_(settings_.silenceTimeoutSec) {
  if (settings_.noiseSuppression) {
    // A failure here is only logged; the recording goes on without suppression.
    if (auto error = stream_->enableVoiceProcessing()) {
      log("setVoiceProcessingEnabled failed",
          (*error + "; continuing without suppression.").toStdString());
    }
  }
  QString error;
  converter_ = SampleConverter::create(stream_->format(), error);
  if (!converter_) throw RecorderError(RecorderError::Kind::formatConverterFailed, error);
  file_ = WaveFileWriter::open(settings_.url, error);
  // When a throw leaves no session, the members built so far are destroyed, and the stream has not
  // been started.
  if (!file_) throw RecorderError(RecorderError::Kind::fileOpenFailed, error);
  if (settings_.filterStartCue) {
    // For example, a 0.2 s cue gives 1.1 s of filtering, 17600 samples at 16 kHz.
    cueFilter_.emplace(SoundCues::startCueFrequencyHz, SampleConverter::outputRate,
                       long(cueFilterSeconds * SampleConverter::outputRate));
  }
}

RecordingSession::~RecordingSession() {
  // Ends capture before the members the block and failure callbacks use are destroyed.
  endCapture();
}

void RecordingSession::start() {
  // Both callbacks run on the capture thread.
  auto error = stream_->start([this](const AudioBlock& block) { handleBlock(block); },
                              [this](const QString& reason) { handleFailure(reason); });
  if (error) throw RecorderError(RecorderError::Kind::engineStartFailed, *error);
  // Set only once start has succeeded, so duration is measured from a running stream.
  startDate_ = std::chrono::steady_clock::now();
}

void RecordingSession::endCapture() {
  if (stream_) stream_->stop();
}

RecordingSession::Summary RecordingSession::stop() {
  endCapture();
  // Capture has ended, so the converter and file are this thread's now.
  if (!writeFailed_ && converter_) record(converter_->flush());
  Summary summary;
  // If start never succeeded, the duration stays 0.
  if (startDate_) {
    summary.duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *startDate_).count();
  }
  // The capture thread writes the meter and the failure under this lock.
  std::lock_guard guard(lock_);
  summary.peakLevel = meter_.peakLevel();
  summary.failure = failure_;
  return summary;
}

void RecordingSession::cancel() {
  endCapture();
  // The writer is closed before its file is removed.
  file_.reset();
  QFile::remove(settings_.url);
}

std::optional<std::chrono::microseconds> RecordingSession::firstBlockDelay() const {
  std::lock_guard guard(lock_);
  if (!firstBlockAt_) return std::nullopt;
  // `requestedAt` defaults to when the `Settings` value was made.
  return std::chrono::duration_cast<std::chrono::microseconds>(*firstBlockAt_ -
                                                               settings_.requestedAt);
}

double RecordingSession::mediaNow() const {
  // A caller-supplied clock puts metering times on the caller's time base; otherwise these are
  // steady-clock seconds.
  if (settings_.mediaClock) return settings_.mediaClock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RecordingSession::handleBlock(const AudioBlock& block) {
  {
    std::lock_guard guard(lock_);
    // Only the first block's arrival is kept.
    if (!firstBlockAt_) firstBlockAt_ = std::chrono::steady_clock::now();
  }
  // After a failed write, later blocks are dropped, so the file ends at its last good write.
  if (writeFailed_) return;
  record(converter_->convert(block));
}

void RecordingSession::record(std::span<const float> samples) {
  if (samples.empty()) return;
  std::span<const float> kept = samples;
  if (cueFilter_) {
    // The converter's span is read-only and reused, so the filter works on a copy in a scratch
    // buffer.
    filtered_.assign(samples.begin(), samples.end());
    cueFilter_->apply(filtered_);
    kept = filtered_;
  }
  quantize(kept, pcm_);
  if (auto error = file_->write(pcm_)) {
    // Set before reporting so that later blocks and the final flush skip writing.
    writeFailed_ = true;
    handleFailure("writing " + settings_.url + " failed: " + *error);
    return;
  }
  LevelMeter::Outcome outcome;
  {
    std::lock_guard guard(lock_);
    // Appended only after a successful write, so this copy matches what the file holds.
    written_.insert(written_.end(), pcm_.begin(), pcm_.end());
    outcome = meter_.add(pcm_, mediaNow());
  }
  // These bridges are called after the lock is released.
  if (outcome.emitLevel && bridges_.onLevel) bridges_.onLevel(outcome.level);
  if (outcome.fireSilence && bridges_.onSilence) bridges_.onSilence();
  if (outcome.speechPaused && bridges_.onSpeechPause) bridges_.onSpeechPause();
  if (outcome.speechResumed && bridges_.onSpeechResume) bridges_.onSpeechResume();
}

std::vector<int16_t> RecordingSession::samplesSoFar() const {
  std::lock_guard guard(lock_);
  // Returns a copy, taken under the lock while the capture thread may still be appending.
  return written_;
}

void RecordingSession::handleFailure(const QString& reason) {
  {
    std::lock_guard guard(lock_);
    // The first failure is kept; later ones neither replace it nor call `onFailure` again.
    if (failure_) return;
    failure_ = reason;
  }
  if (bridges_.onFailure) bridges_.onFailure(reason);
}

}  // namespace murmelo
