/*
 * Wraps the engine's Transcriber as a SpeechEngine. A file is read into samples and passed to
 * transcribeSpeech, which applies the voice gate and the settings mapped by toEngineOptions. The
 * resulting segments are then turned into Qt strings. The loader loads a model, builds the engine
 * with its thread count and prewarms it before handing it out.
 */
#include "platform/speech/WhisperSpeechEngine.h"

#include "engine/Engine.h"
#include "platform/speech/VoiceGate.h"

namespace murmelo {
namespace {

class WhisperSpeechEngine : public SpeechEngine {
 public:
  WhisperSpeechEngine(std::shared_ptr<const engine::Model> model, int threads)
      : transcriber_(std::move(model), threads) {}

  void prewarm() { transcriber_.prewarm(); }

  std::vector<SpeechSegment> transcribeFile(const QString& path,
                                            const DecodingOptions& options) override {
    const std::vector<float> pcm = engine::readAudioFile(path.toStdString());
    // options.voiceGate decides whether a recording without speech gets an empty result without
    // the model running at all.
    const engine::Result result =
        transcribeSpeech(transcriber_, pcm, options.voiceGate, toEngineOptions(options));
    std::vector<SpeechSegment> segments;
    segments.reserve(result.segments.size());
    for (const engine::Segment& segment : result.segments) {
      // Text goes from std::string to QString as UTF-8; start and end times pass through as they
      // are.
      segments.push_back({QString::fromStdString(segment.text), segment.start, segment.end});
    }
    return segments;
  }

 private:
  engine::Transcriber transcriber_;
};

}  // namespace

engine::DecodeOptions toEngineOptions(const DecodingOptions& options) {
  engine::DecodeOptions out;
  // An unset language maps to an empty string.
  out.language = options.language ? options.language->toStdString() : std::string();
  out.translate = options.task == SpeechTask::translate;
  out.temperature = options.temperature;
  out.temperatureIncrement = options.temperatureIncrementOnFallback;
  out.temperatureFallbackCount = options.temperatureFallbackCount;
  out.compressionRatioThreshold = options.compressionRatioThreshold;
  out.logProbThreshold = options.logProbThreshold;
  out.firstTokenLogProbThreshold = options.firstTokenLogProbThreshold;
  out.noSpeechThreshold = options.noSpeechThreshold;
  out.withoutTimestamps = options.withoutTimestamps;
  out.sampleLength = options.sampleLength;
  out.topK = options.topK;
  out.beamSize = options.beamSize;
  out.suppressBlank = options.suppressBlank;
  out.suppressNonSpeech = options.suppressNonSpeechSymbols;
  // Copied element by element, so the option's container type need not match the engine's.
  out.suppressTokens.assign(options.suppressTokens.begin(), options.suppressTokens.end());
  out.maxInitialTimestamp = options.maxInitialTimestamp;
  out.abort = options.abort;
  return out;
}

engine::Result transcribeSpeech(engine::Transcriber& transcriber, std::span<const float> samples,
                                bool voiceGate, const engine::DecodeOptions& engineOptions) {
  // The model is skipped only when the gate is on and finds no speech; otherwise the samples reach
  // transcribe unchanged.
  if (voiceGate && !VoiceGate::holdsSpeech(samples)) {
    engine::Result silent;
    // The empty result still fills language and load time: the requested language for a
    // multilingual model, else "en".
    silent.language = transcriber.model().isMultilingual() ? engineOptions.language : "en";
    silent.timings.loadMs = transcriber.model().loadMs();
    return silent;
  }
  return transcriber.transcribe(samples, engineOptions);
}

std::unique_ptr<SpeechEngine> WhisperSpeechEngineLoader::load(const QString& modelPath) {
  auto model = engine::Model::load(modelPath.toStdString());
  auto speechEngine = std::make_unique<WhisperSpeechEngine>(std::move(model), threads_);
  // Prewarming here puts that cost on loading rather than on the first transcription.
  speechEngine->prewarm();
  return speechEngine;
}

}  // namespace murmelo
