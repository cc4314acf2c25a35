#include "transcription/ModelVariant.h"

#include <QStringList>
#include <array>

namespace murmelo {
namespace {

constexpr ModelVariant whisper(const char* id, const char* fileName, qint64 sizeBytes,
                               const char* sha256, qint64 shownBytes, int width, int layers,
                               bool englishOnly, bool eightBit = false) {
  ModelVariant row{id, fileName, sizeBytes, sha256, shownBytes};
  row.languages = englishOnly ? "en" : "*";
  row.languagesText = englishOnly ? "English" : "99 languages";
  row.options = {.language = !englishOnly, .temperature = true, .beam = true};
  row.encoderWidth = width;
  row.encoderLayers = layers;
  row.eightBit = eightBit;
  return row;
}

// The GGUF files of the transcribe.cpp converter, as its model pages publish them: one hub
// repository per model, "<model>-F16.gguf" and "<model>-Q8_0.gguf" in it. Those pages give
// each file's size in MB and no checksum, so only the shown size is recorded here; the
// download is checked against the size and SHA-256 the hub states for the file, and the
// engine checks the GGUF structure and every tensor's shape when it loads it.
constexpr ModelVariant parakeet(const char* id, const char* fileName, const char* name,
                                qint64 shownBytes, const char* repository, int width, int layers,
                                bool eightBit) {
  ModelVariant row{id, fileName, 0, "", shownBytes};
  row.family = ModelFamily::parakeet;
  row.name = name;
  row.languages = "en";
  row.languagesText = "English";
  row.repository = repository;
  row.options = {.language = false, .temperature = false, .beam = false};
  row.encoderWidth = width;
  row.encoderLayers = layers;
  row.eightBit = eightBit;
  return row;
}

// The 25 European languages of Parakeet TDT 0.6B v3, which it tells apart itself.
constexpr ModelVariant multilingual(ModelVariant row) {
  row.languages = "bg cs da de el en es et fi fr hr hu it lt lv mt nl pl pt ro ru sk sl sv uk";
  row.languagesText = "25 European languages";
  return row;
}

// Sizes and SHA-256 digests of the Whisper files as published in the model repository (the
// same digests its servers give as ETags, which are checked against these); whisper.cpp's
// model list gives a SHA-1 for each of the same files.
constexpr std::array variants{
    whisper("openai_whisper-tiny", "ggml-tiny.bin", 77'691'713,
            "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21", 77'700'000, 384, 4,
            false),
    whisper("openai_whisper-tiny.en", "ggml-tiny.en.bin", 77'704'715,
            "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f", 77'700'000, 384, 4,
            true),
    whisper("openai_whisper-base", "ggml-base.bin", 147'951'465,
            "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe", 148'000'000, 512, 6,
            false),
    whisper("openai_whisper-base.en", "ggml-base.en.bin", 147'964'211,
            "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 148'000'000, 512, 6,
            true),
    whisper("openai_whisper-small", "ggml-small.bin", 487'601'967,
            "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b", 488'000'000, 768,
            12, false),
    whisper("openai_whisper-small.en", "ggml-small.en.bin", 487'614'201,
            "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d", 488'000'000, 768,
            12, true),
    whisper("openai_whisper-medium", "ggml-medium.bin", 1'533'763'059,
            "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208", 1'530'000'000, 1024,
            24, false),
    whisper("openai_whisper-medium.en", "ggml-medium.en.bin", 1'533'774'781,
            "cc37e93478338ec7700281a7ac30a10128929eb8f427dda2e865faa8f6da4356", 1'530'000'000, 1024,
            24, true),
    whisper("openai_whisper-large-v2", "ggml-large-v2.bin", 3'094'623'691,
            "9a423fe4d40c82774b6af34115b8b935f34152246eb19e80e376071d3f999487", 3'090'000'000, 1280,
            32, false),
    whisper("openai_whisper-large-v3", "ggml-large-v3.bin", 3'095'033'483,
            "64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2", 3'100'000'000, 1280,
            32, false),
    whisper("openai_whisper-large-v3_turbo", "ggml-large-v3-turbo.bin", 1'624'555'275,
            "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69", 1'620'000'000, 1280,
            32, false),
    // The compact turbo model: the 8-bit quantised file is the ggml file of that size class
    // (under 1 GB) and loses next to nothing against the 16-bit one.
    whisper("openai_whisper-large-v3_turbo_954MB", "ggml-large-v3-turbo-q8_0.bin", 874'188'075,
            "317eb69c11673c9de1e1f0d459b253999804ec71ac4c23c17ecf5fbe24e259a1", 874'000'000, 1280,
            32, false, true),
    parakeet("nvidia_parakeet-tdt_ctc-110m", "parakeet-tdt_ctc-110m-F16.gguf", "Parakeet 110M (EN)",
             229'000'000, "handy-computer/parakeet-tdt_ctc-110m-gguf", 512, 17, false),
    parakeet("nvidia_parakeet-tdt_ctc-110m_q8_0", "parakeet-tdt_ctc-110m-Q8_0.gguf",
             "Parakeet 110M (EN), 8-bit", 135'000'000, "handy-computer/parakeet-tdt_ctc-110m-gguf",
             512, 17, true),
    parakeet("nvidia_parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v2-F16.gguf",
             "Parakeet 0.6B v2 (EN)", 1'240'000'000, "handy-computer/parakeet-tdt-0.6b-v2-gguf",
             1024, 24, false),
    parakeet("nvidia_parakeet-tdt-0.6b-v2_q8_0", "parakeet-tdt-0.6b-v2-Q8_0.gguf",
             "Parakeet 0.6B v2 (EN), 8-bit", 730'000'000,
             "handy-computer/parakeet-tdt-0.6b-v2-gguf", 1024, 24, true),
    multilingual(parakeet("nvidia_parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3-F16.gguf",
                          "Parakeet 0.6B v3", 1'260'000'000,
                          "handy-computer/parakeet-tdt-0.6b-v3-gguf", 1024, 24, false)),
    multilingual(parakeet("nvidia_parakeet-tdt-0.6b-v3_q8_0", "parakeet-tdt-0.6b-v3-Q8_0.gguf",
                          "Parakeet 0.6B v3, 8-bit", 740'000'000,
                          "handy-computer/parakeet-tdt-0.6b-v3-gguf", 1024, 24, true)),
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

bool speaksLanguage(const ModelVariant& variant, const QString& languageCode) {
  const QString codes = QLatin1String(variant.languages);
  return codes == QLatin1String("*") ||
         codes.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(languageCode);
}

}  // namespace murmelo
