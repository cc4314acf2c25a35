/*
 * Opens a mono 16-bit WAVE file through libsndfile, appends samples to it, counts the frames
 * actually written, and closes it on destruction. Header updating is switched on right after
 * opening, so each write leaves a readable file.
 */
#include "capture/WaveFileWriter.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QFile>
#include <sndfile.h>

namespace murmelo {

std::unique_ptr<WaveFileWriter> WaveFileWriter::open(const QString& path, QString& error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // The library would create the file with the umask's mode; one that exists keeps its own.
  PrivateFiles::createFile(path);
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!file) {
    // After a failed open there is no handle, so the null handle asks for the library's last
    // error.
    error = QString::fromUtf8(sf_strerror(nullptr));
    return nullptr;
  }
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return std::unique_ptr<WaveFileWriter>(new WaveFileWriter(file));
}

WaveFileWriter::~WaveFileWriter() {
  // A close failure is only logged, so the destructor does not throw.
  if (sf_close(file_) != 0) log("closing a recording failed", sf_strerror(nullptr));
}

std::optional<QString> WaveFileWriter::write(std::span<const int16_t> samples) {
  if (samples.empty()) return std::nullopt;
  const sf_count_t written = sf_write_short(file_, samples.data(), sf_count_t(samples.size()));
  // A partial write still counts the frames that reached the file.
  if (written > 0) frames_ += written;
  if (written == sf_count_t(samples.size())) return std::nullopt;
  const char* reason = sf_strerror(file_);
  // An empty or null library reason becomes "short write".
  return QString::fromUtf8(reason && *reason ? reason : "short write");
}

}  // namespace murmelo
