/*
 * Decides a model file's family from its first four bytes and hides both engines behind
 * SpeechTranscriber's virtual interface. Two private adapters each own one transcriber
 * (Transcriber for Whisper, ParakeetTranscriber for Parakeet) and forward every call to it,
 * reading the label and language support from the model it holds. open reads the header first,
 * then loads the matching model and wraps it in the matching adapter.
 */
#include "engine/SpeechTranscriber.h"

#include <cstring>
#include <fstream>

#include "engine/ParakeetTranscriber.h"

namespace murmelo::engine {

namespace {

class WhisperTranscriber : public SpeechTranscriber {
public:
    WhisperTranscriber(std::shared_ptr<const Model> model, int threads) : transcriber_(std::move(model), threads) {}

    ModelFamily family() const override { return ModelFamily::Whisper; }
    std::string label() const override { return transcriber_.model().sizeLabel(); }
    bool isMultilingual() const override { return transcriber_.model().isMultilingual(); }
    double loadMs() const override { return transcriber_.model().loadMs(); }
    Result transcribe(std::span<const float> pcm, const DecodeOptions& options) override {
        return transcriber_.transcribe(pcm, options);
    }
    void prewarm() override { transcriber_.prewarm(); }

private:
    Transcriber transcriber_;
};

class ParakeetFamilyTranscriber : public SpeechTranscriber {
public:
    ParakeetFamilyTranscriber(std::shared_ptr<const ParakeetModel> model, int threads)
        : transcriber_(std::move(model), threads) {}

    ModelFamily family() const override { return ModelFamily::Parakeet; }
    std::string label() const override { return transcriber_.model().name(); }
    // A Parakeet model counts as multilingual when its file lists more than one language; an empty
    // list counts as English-only here.
    bool isMultilingual() const override { return transcriber_.model().languages().size() > 1; }
    double loadMs() const override { return transcriber_.model().loadMs(); }
    Result transcribe(std::span<const float> pcm, const DecodeOptions& options) override {
        return transcriber_.transcribe(pcm, options);
    }
    void prewarm() override { transcriber_.prewarm(); }

private:
    ParakeetTranscriber transcriber_;
};

}  // namespace

const char* familyName(ModelFamily family) { return family == ModelFamily::Whisper ? "whisper" : "parakeet"; }

ModelFamily modelFamilyOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineError("cannot open model file " + path);
    // Zero-initialised so the comparisons below never read unset bytes; the gcount checks also
    // reject files shorter than four bytes.
    char magic[4] = {};
    in.read(magic, 4);
    if (in.gcount() == 4 && std::memcmp(magic, "GGUF", 4) == 0) return ModelFamily::Parakeet;
    if (in.gcount() == 4 && std::memcmp(magic, "lmgg", 4) == 0) return ModelFamily::Whisper;
    // Both a short read and an unknown magic end here with the same message.
    throw EngineError(path + ": invalid model file: neither a ggml Whisper model nor a GGUF Parakeet model");
}

SpeechTranscriber::~SpeechTranscriber() = default;

std::unique_ptr<SpeechTranscriber> SpeechTranscriber::open(const std::string& path, int threads,
                                                           const LoadOptions& options) {
    // The file is opened twice, once here for its magic and once by the loader, which reports its
    // own errors.
    if (modelFamilyOf(path) == ModelFamily::Parakeet)
        return std::make_unique<ParakeetFamilyTranscriber>(ParakeetModel::load(path, options), threads);
    return std::make_unique<WhisperTranscriber>(Model::load(path, options), threads);
}

}  // namespace murmelo::engine
