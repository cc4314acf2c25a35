/*
 * Runs the walkthrough's microphone test. refreshStatus() asks the audio input for access; start()
 * then opens a stream of 1024-frame blocks whose root-mean-square level the capture thread stores
 * in an atomic, and a single-shot timer ends the capture after ten seconds. Stream errors are
 * queued back to the check's own thread, where the capture stops and the status names the cause.
 */
#include "onboarding/MicrophoneCheck.h"

#include "core/Log.h"

#include <QMetaObject>
#include <cmath>

namespace murmelo {
namespace {

constexpr int kBlockFrames = 1024;

float rootMeanSquare(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float sample : samples) sum += double(sample) * double(sample);
  // Clamped to 1: samples all at 0.5 give sqrt(0.25) = 0.5, and samples at 1.0 or beyond give 1.
  return float(std::min(1.0, std::sqrt(sum / double(samples.size()))));
}

}  // namespace

MicrophoneCheck::MicrophoneCheck(AudioInput& input, QObject* parent)
    : QObject(parent), input_(input) {
  limit_.setSingleShot(true);
  limit_.setInterval(testDurationMs);
  connect(&limit_, &QTimer::timeout, this, &MicrophoneCheck::stop);
}

MicrophoneCheck::~MicrophoneCheck() {
  if (stream_) stream_->stop();
}

void MicrophoneCheck::refreshStatus() {
  status_ = MicrophoneStatus{};
  status_.available = input_.requestMicrophoneAccess();
  if (!status_.available) {
    status_.problem = QStringLiteral(
        "No microphone is available: check that the sound server "
        "runs and that an input device is connected.");
  }
  emit statusChanged();
}

bool MicrophoneCheck::start() {
  // A running check is left as it is and reported as started.
  if (stream_) return true;
  refreshStatus();
  if (!status_.available) return false;
  std::unique_ptr<AudioCaptureStream> stream = input_.createStream(kBlockFrames);
  if (!stream) {
    // Access was granted but no stream came, so the status is turned to unavailable.
    status_.available = false;
    status_.problem = QStringLiteral("The microphone could not be opened.");
    emit statusChanged();
    return false;
  }
  // Handlers run on the capture thread and never after the stream's stop(), which the
  // destructor calls; a queued report to a check destroyed meanwhile is dropped by Qt.
  const auto failure = stream->start(
      [this](const AudioBlock& block) { level_.store(rootMeanSquare(block.samples)); },
      [this](const QString& reason) {
        QMetaObject::invokeMethod(
            this, [this, reason] { failWhileRunning(reason); }, Qt::QueuedConnection);
      });
  if (failure) {
    status_.available = false;
    status_.problem = QStringLiteral("The microphone could not be opened: ") + *failure;
    log(QStringLiteral("microphone test failed"), *failure);
    emit statusChanged();
    return false;
  }
  stream_ = std::move(stream);
  limit_.start();
  emit runningChanged(true);
  return true;
}

void MicrophoneCheck::stop() {
  if (!stream_) return;
  stream_->stop();  // no handler runs after this returns
  stream_.reset();
  limit_.stop();
  // Zeroed only after the stream has stopped, so no late block can overwrite it.
  level_.store(0);
  emit runningChanged(false);
}

void MicrophoneCheck::failWhileRunning(const QString& reason) {
  // Stopped first, so runningChanged(false) is emitted before statusChanged carries the reason.
  stop();
  status_.available = false;
  status_.problem = QStringLiteral("The microphone stopped: ") + reason;
  emit statusChanged();
}

}  // namespace murmelo
