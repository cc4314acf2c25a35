#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

typedef struct sf_private_tag SNDFILE;

namespace murmelo {

// A 16 kHz mono 16-bit PCM WAVE file (libsndfile). The header is brought up to date after
// every write, so the file stays valid however the recording ends.
class WaveFileWriter {
 public:
  static constexpr int sampleRate = 16000;

  // nullptr, with `error` set, when the file cannot be created.
  static std::unique_ptr<WaveFileWriter> open(const QString& path, QString& error);
  ~WaveFileWriter();

  // The reason when not every sample could be written.
  std::optional<QString> write(std::span<const int16_t> samples);
  int64_t frames() const { return frames_; }

 private:
  explicit WaveFileWriter(SNDFILE* file) : file_(file) {}

  SNDFILE* file_;
  int64_t frames_ = 0;
};

}  // namespace murmelo
