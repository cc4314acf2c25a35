#include "platform/speech/WhisperSpeechEngine.h"

#include "engine/Engine.h"

namespace murmelo {
namespace {

engine::DecodeOptions toEngineOptions(const DecodingOptions& options) {
  engine::DecodeOptions out;
  out.language = options.language ? options.language->toStdString() : std::string();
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
  out.suppressBlank = options.suppressBlank;
  return out;
}

class WhisperSpeechEngine : public SpeechEngine {
 public:
  WhisperSpeechEngine(std::shared_ptr<const engine::Model> model, int threads)
      : transcriber_(std::move(model), threads) {}

  void prewarm() { transcriber_.prewarm(); }

  std::vector<SpeechSegment> transcribeFile(const QString& path,
                                            const DecodingOptions& options) override {
    const std::vector<float> pcm = engine::readAudioFile(path.toStdString());
    const engine::Result result = transcriber_.transcribe(pcm, toEngineOptions(options));
    std::vector<SpeechSegment> segments;
    segments.reserve(result.segments.size());
    for (const engine::Segment& segment : result.segments) {
      segments.push_back({QString::fromStdString(segment.text), segment.start, segment.end});
    }
    return segments;
  }

 private:
  engine::Transcriber transcriber_;
};

}  // namespace

std::unique_ptr<SpeechEngine> WhisperSpeechEngineLoader::load(const QString& modelPath) {
  auto model = engine::Model::load(modelPath.toStdString());
  auto speechEngine = std::make_unique<WhisperSpeechEngine>(std::move(model), threads_);
  speechEngine->prewarm();
  return speechEngine;
}

}  // namespace murmelo
