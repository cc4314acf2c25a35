// Builds small ggml Whisper model files in memory for engine tests, with
// deterministic pseudo-random weights and hooks to damage them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/HParams.h"
#include "engine/kernels/Kernels.h"

namespace murmelo::engine::test {

struct TestModelSpec {
    int32_t nVocab = HParams::kEnglishVocab;
    int32_t nAudioCtx = 16;
    int32_t nState = 64;
    int32_t nHead = 2;
    int32_t nAudioLayer = 1;
    int32_t nTextCtx = 16;
    int32_t nTextLayer = 1;
    int32_t nMels = 80;
    kernels::WeightType weightType = kernels::WeightType::F16;
    int32_t vocabCount = 300;  // stored records; the rest of n_vocab is invented by the loader
    float weightScale = 0.05f;
    uint32_t seed = 1;
    bool shuffleTensors = false;
};

struct TensorRecord {
    std::string name;
    std::vector<int32_t> ne;
    int32_t type = 0;
    std::vector<uint8_t> data;
};

struct TestModel {
    HParams hparams;
    std::vector<float> melFilters;
    std::vector<std::string> vocab;
    std::vector<TensorRecord> tensors;

    std::vector<uint8_t> bytes() const;
    TensorRecord* find(const std::string& name);
};

TestModel makeTestModel(const TestModelSpec& shape);

// Writes `bytes` to a fresh file under the test temp dir and returns its path.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace murmelo::engine::test
