#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace murmelo {

// The sound server as the microphone check sees it.
struct SoundServerFacts {
  bool serverReachable = false;
  QString serverName;        // "pulseaudio 16.1"
  QString error;             // why the server or the level test could not be used
  QString defaultSource;     // empty: no capture device (a monitor of an output does not count)
  bool levelTested = false;  // a level test was asked for
  std::optional<double> peakDbfs;  // loudest sample of the level test; -inf for silence
};

// Connects to the sound server, names its default source and, given a duration, records
// from it that long to find the peak level.
SoundServerFacts probeSoundServer(std::optional<std::chrono::milliseconds> levelTest);

}  // namespace murmelo
