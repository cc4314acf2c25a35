#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace murmelo {

// Plays a recording's WAVE file on the default output, one at a time, with stop. Lives on
// the main thread; `stopped` is emitted there.
class RecordingPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Starts playing, stopping any earlier playback first. Returns the reason when the file
  // cannot be played (unreadable, not a sound file, no sound server).
  virtual std::optional<QString> play(const QString& path) = 0;
  // Ends playback; `stopped` follows. Does nothing when nothing plays.
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;

 signals:
  // Playback ended: the file played to its end, stop() was called, or the server failed.
  void stopped();
};

}  // namespace murmelo
