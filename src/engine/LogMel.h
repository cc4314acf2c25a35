// The log-mel spectrogram the encoder reads: 25 ms periodic-Hann frames every
// 10 ms, power spectrum through the model's mel filters, log10, clamped to
// 8 below the loudest value and scaled to about ±1.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ModelWeights.h"

namespace murmelo::engine {

constexpr int kSampleRate = 16000;
constexpr int kHop = 160;
constexpr int kFrameLength = 400;

struct Spectrogram {
    int nMel = 0;
    int64_t frames = 0;         // content frames + padding frames
    int64_t contentFrames = 0;  // samples / hop
    std::vector<float> data;    // nMel × frames, one row per filter
    float at(int mel, int64_t frame) const { return data[mel * frames + frame]; }
};

// `padFrames` frames of silence follow the signal (the encoder window length
// is enough: the values of silent frames do not depend on how many there are).
Spectrogram computeLogMel(std::span<const float> pcm, const ModelWeights& weights, int64_t padFrames,
                          kernels::ThreadPool& pool);

}  // namespace murmelo::engine
