// The speech engine's public face: load a ggml Whisper model once, then
// transcribe 16 kHz mono audio with one Transcriber per thread of use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/HParams.h"

namespace murmelo::engine {

// Every failure of the engine: a bad model file, unreadable audio, an abort.
struct EngineError : std::runtime_error {
    using runtime_error::runtime_error;
};

class Vocabulary;
struct ModelWeights;
class MappedFile;

struct LoadOptions {
    // Read the file into memory in 2 MB pages where the kernel grants them: every decoded
    // token streams all the decoder's weights, and over a file's mapping (4 KB pages) it pays
    // a TLB miss every 4 KB. Mapping (false) loads faster and shares the page cache between
    // processes.
    bool readIntoMemory = true;
};

// Loaded weights: shared and read-only, so any number of Transcribers may
// use one Model at once.
class Model {
public:
    static std::shared_ptr<const Model> load(const std::string& path, const LoadOptions& options = {});
    ~Model();

    const HParams& hparams() const { return hparams_; }
    const Vocabulary& vocab() const { return *vocab_; }
    bool isMultilingual() const { return hparams_.isMultilingual(); }
    // "tiny", "base", ... chosen from the encoder depth, as model files are labelled.
    std::string sizeLabel() const;
    const ModelWeights& weights() const { return *weights_; }
    double loadMs() const { return loadMs_; }

    Model(HParams hparams, std::unique_ptr<Vocabulary> vocab, std::unique_ptr<ModelWeights> weights,
          std::shared_ptr<const MappedFile> file);

private:
    HParams hparams_;
    std::unique_ptr<Vocabulary> vocab_;
    std::unique_ptr<ModelWeights> weights_;
    std::shared_ptr<const MappedFile> file_;  // the weights point into it
    double loadMs_ = 0;
};

struct DecodeOptions {
    std::string language;    // "" = detect (multilingual models); English-only models ignore it
    bool translate = false;  // into English rather than the spoken language (multilingual models)
    float temperature = 0;
    float temperatureIncrement = 0.2f;
    int temperatureFallbackCount = 5;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    bool withoutTimestamps = false;
    int sampleLength = 224;  // most tokens sampled per window
    int topK = 5;
    int beamSize = 1;                     // > 1: beam search at temperature 0
    bool suppressBlank = false;           // a window's text may not open with a blank or end-of-text
    bool suppressNonSpeech = false;       // symbols and music marks ("3:30" and quotes need them)
    std::vector<int32_t> suppressTokens;  // further token ids never output
    // Latest time, in seconds, at which a window's first timestamp may fall; none: anywhere.
    std::optional<float> maxInitialTimestamp;
    // Run the encoder over only as much of the window as the audio fills.
    bool encodeOnlyNeeded = false;
    int threads = 0;                       // 0 = the Transcriber's own pool
    uint64_t seed = 0;                     // sampling above temperature 0
    std::function<bool()> abort;           // true = stop as soon as possible
    std::function<void(double)> progress;  // fraction 0..1 of the audio done
};

struct Segment {
    double start = 0;
    double end = 0;
    std::string text;
};

// A word with the time it was spoken, in seconds from the start of the audio (Parakeet
// models time every token; Whisper results leave this empty).
struct Word {
    double start = 0;
    double end = 0;
    std::string text;
};

struct Timings {
    double loadMs = 0, melMs = 0, encodeMs = 0, decodeMs = 0, totalMs = 0;
};

struct Result {
    std::vector<Segment> segments;
    std::vector<Word> words;
    std::string language;
    Timings timings;
    int decodedTokens = 0;
    // All segment texts joined with single spaces, ends trimmed.
    std::string text() const;
};

class TranscriberState;

// Per-run state (caches, buffers, thread pool). Not thread-safe: one per thread of use.
class Transcriber {
public:
    explicit Transcriber(std::shared_ptr<const Model> model, int threads = 0);
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    Result transcribe(std::span<const float> pcm16kMono, const DecodeOptions& options);
    // Runs a short silent window so that the first real call is as fast as later ones.
    void prewarm();
    const Model& model() const { return *model_; }

private:
    std::shared_ptr<const Model> model_;
    std::unique_ptr<TranscriberState> state_;
};

// Any common PCM WAVE (or other format libsndfile reads) → 16 kHz mono float.
std::vector<float> readAudioFile(const std::string& path);

}  // namespace murmelo::engine
