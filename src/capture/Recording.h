#pragma once

#include <QString>

namespace murmelo {

// A finished recording: `AudioRecorder::Recording`.
struct Recording {
  QString url;          // the WAVE file
  double duration = 0;  // seconds
  float peakLevel = 0;  // the largest block RMS, 0 to 1
};

}  // namespace murmelo
