#include "transcription/ModelVariant.h"

#include <array>

namespace murmelo {
namespace {

constexpr std::array variants{
    ModelVariant{"openai_whisper-tiny", "ggml-tiny.bin", 0, "", 77'700'000},
    ModelVariant{"openai_whisper-tiny.en", "ggml-tiny.en.bin", 0, "", 77'700'000},
    ModelVariant{"openai_whisper-base", "ggml-base.bin", 0, "", 148'000'000},
    ModelVariant{"openai_whisper-base.en", "ggml-base.en.bin", 0, "", 148'000'000},
    ModelVariant{"openai_whisper-small", "ggml-small.bin", 0, "", 488'000'000},
    ModelVariant{"openai_whisper-small.en", "ggml-small.en.bin", 0, "", 488'000'000},
    ModelVariant{"openai_whisper-medium", "ggml-medium.bin", 0, "", 1'530'000'000},
    ModelVariant{"openai_whisper-medium.en", "ggml-medium.en.bin", 0, "", 1'530'000'000},
    ModelVariant{"openai_whisper-large-v2", "ggml-large-v2.bin", 0, "", 3'090'000'000},
    ModelVariant{"openai_whisper-large-v3", "ggml-large-v3.bin", 0, "", 3'100'000'000},
    ModelVariant{"openai_whisper-large-v3_turbo", "ggml-large-v3-turbo.bin", 0, "", 1'620'000'000},
    // The compact turbo model: the 8-bit quantised file is the ggml file of that size class
    // (under 1 GB) and loses next to nothing against the 16-bit one.
    ModelVariant{"openai_whisper-large-v3_turbo_954MB", "ggml-large-v3-turbo-q8_0.bin", 0, "",
                 874'000'000},
};

}  // namespace

std::span<const ModelVariant> modelVariants() {
  return variants;
}

const ModelVariant* findModelVariant(const QString& id) {
  for (const ModelVariant& variant : variants) {
    if (id == QLatin1String(variant.id)) return &variant;
  }
  return nullptr;
}

}  // namespace murmelo
