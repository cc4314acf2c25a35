#pragma once

#include "platform/audio/RecordingPlayer.h"

#include <memory>

namespace murmelo {

class PulseConnection;

// Plays WAVE files through the sound server's default output. The file is read whole (a
// recording is at most two minutes) and fed to the server as it asks for data; the server's
// thread reports the end back to the main thread.
class PulseRecordingPlayer : public RecordingPlayer {
  Q_OBJECT
 public:
  explicit PulseRecordingPlayer(QObject* parent = nullptr);
  ~PulseRecordingPlayer() override;

  std::optional<QString> play(const QString& path) override;
  void stop() override;
  bool isPlaying() const override { return playback_ != nullptr; }

 private:
  struct Playback;
  void finishOnMainThread(quint64 number);
  void release();

  std::unique_ptr<PulseConnection> connection_;
  Playback* playback_ = nullptr;  // owned; touched under the connection's lock
  quint64 playbackCount_ = 0;
};

}  // namespace murmelo
