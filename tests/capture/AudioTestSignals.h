/*
 * Helpers shared by the audio tests: sine builds an interleaved test tone in a given AudioFormat,
 * and readWave opens a WAVE file with libsndfile and returns its format and 16-bit samples in a
 * WaveContents. Tests check opened before they trust info or samples.
 */
#pragma once

#include "platform/audio/AudioInput.h"

#include <cmath>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace murmelo::test {

// `seconds` of a sine at `frequency`, the same in every channel, interleaved.
inline std::vector<float> sine(double frequency, double amplitude, double seconds,
                               AudioFormat format) {
  // Truncates to whole frames. For example, 0.5 s at 44100 Hz gives 22050 frames, or 44100 floats
  // in stereo.
  const size_t frames = size_t(seconds * format.sampleRate);
  std::vector<float> out(frames * size_t(format.channels));
  for (size_t i = 0; i < frames; ++i) {
    const float value = float(
        amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / format.sampleRate));
    // Interleaved: frame i, channel c sits at i × channels + c, with the same value in each
    // channel.
    for (int c = 0; c < format.channels; ++c) out[i * size_t(format.channels) + size_t(c)] = value;
  }
  return out;
}

// What a WAVE file holds, read back through libsndfile.
struct WaveContents {
  bool opened = false;
  SF_INFO info{};
  std::vector<short> samples;

  int majorFormat() const { return info.format & SF_FORMAT_TYPEMASK; }
  int subFormat() const { return info.format & SF_FORMAT_SUBMASK; }
  // frames / samplerate, for example 48000 frames at 16000 Hz gives 3.0 s. A zero rate gives 0 so
  // there is no division by zero.
  double seconds() const { return info.samplerate ? double(info.frames) / info.samplerate : 0; }
};

inline WaveContents readWave(const std::string& path) {
  WaveContents contents;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
  // On failure opened stays false and samples stays empty.
  if (!file) return contents;
  contents.opened = true;
  // One short per channel per frame. sf_read_short counts items, not frames.
  contents.samples.resize(size_t(contents.info.frames * contents.info.channels));
  sf_read_short(file, contents.samples.data(), sf_count_t(contents.samples.size()));
  sf_close(file);
  return contents;
}

}  // namespace murmelo::test
