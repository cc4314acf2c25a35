#pragma once

#include "capture/Recording.h"

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace murmelo {

// Why a recording could not start or end; thrown by `AudioRecorder`.
class RecorderError : public std::exception {
 public:
  enum class Kind {
    engineStartFailed,  // the capture stream would not start; `underlying` says why
    fileOpenFailed,     // the output file could not be created; `underlying` says why
    permissionDenied,   // no microphone, or the sound server refused us
    alreadyRecording,
    formatConverterFailed,
    fileNotOpen,  // stop with no recording in progress
    interrupted,  // the stream died or the file could not be written mid-way;
                  // what was captured until then stays in a valid file
  };

  explicit RecorderError(Kind kind, QString underlying = {},
                         std::optional<Recording> recording = std::nullopt);

  Kind kind() const { return kind_; }
  const QString& underlying() const { return underlying_; }
  // interrupted: what was captured before, in a valid file that is kept.
  const std::optional<Recording>& recording() const { return recording_; }
  // One line for the log: the case and the platform's reason.
  QString description() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  QString underlying_;
  std::optional<Recording> recording_;
  std::string what_;
};

}  // namespace murmelo
