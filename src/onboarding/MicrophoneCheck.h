#pragma once

#include "platform/audio/AudioInput.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

namespace murmelo {

// What the sound server says about recording: whether we may, and why not when we may not.
struct MicrophoneStatus {
  bool available = false;
  QString source;   // the default source, when the server names it
  QString problem;  // why recording is not possible; empty when it is
};

// The walkthrough's microphone test: what the sound server says (server, default source,
// or why recording is impossible) and a short capture whose level the page shows live. The
// capture stops by itself after `testDuration`, on stop(), and when the check is destroyed.
class MicrophoneCheck : public QObject {
  Q_OBJECT
 public:
  static constexpr int testDurationMs = 10'000;

  explicit MicrophoneCheck(AudioInput& input, QObject* parent = nullptr);
  ~MicrophoneCheck() override;

  const MicrophoneStatus& status() const { return status_; }
  // Asks the sound server again; blocks for at most its bounded timeout.
  void refreshStatus();

  // Starts the test capture. Returns false (with the reason in the status) when it cannot.
  bool start();
  void stop();
  bool isRunning() const { return stream_ != nullptr; }
  // The input level of the latest block, 0 to 1 (root mean square); 0 when not running.
  float level() const { return level_.load(); }

 signals:
  void statusChanged();
  void runningChanged(bool running);

 private:
  void failWhileRunning(const QString& reason);

  AudioInput& input_;
  MicrophoneStatus status_;
  std::unique_ptr<AudioCaptureStream> stream_;
  std::atomic<float> level_ = 0;
  QTimer limit_;
};

}  // namespace murmelo
