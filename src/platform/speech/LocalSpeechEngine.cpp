#include "platform/speech/LocalSpeechEngine.h"

#include "engine/Engine.h"
#include "engine/SpeechTranscriber.h"
#include "platform/speech/VoiceGate.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace murmelo {
namespace {

// Every setting that shapes the words; the abort and progress hooks do not.
auto decodingKey(const engine::DecodeOptions& o) {
  return std::tie(o.language, o.translate, o.temperature, o.temperatureIncrement,
                  o.temperatureFallbackCount, o.compressionRatioThreshold, o.logProbThreshold,
                  o.firstTokenLogProbThreshold, o.noSpeechThreshold, o.withoutTimestamps,
                  o.sampleLength, o.topK, o.beamSize, o.suppressBlank, o.suppressNonSpeech,
                  o.suppressTokens, o.maxInitialTimestamp, o.encodeOnlyNeeded, o.threads, o.seed);
}

// Either family behind the one interface: the engine's SpeechTranscriber picks the model
// from the file, and each family takes of the options what applies to it.
class LocalSpeechEngine : public SpeechEngine {
 public:
  explicit LocalSpeechEngine(std::unique_ptr<engine::SpeechTranscriber> transcriber)
      : transcriber_(std::move(transcriber)) {}

  void prewarm() { transcriber_->prewarm(); }

  std::vector<SpeechSegment> transcribeFile(const QString& path,
                                            const DecodingOptions& options) override {
    const std::vector<float> pcm = engine::readAudioFile(path.toStdString());
    const std::optional<std::span<const float>> heard = heardSpeech(pcm, options.voiceGate);
    if (!heard) return {};
    engine::DecodeOptions engineOptions = toEngineOptions(options);
    for (const Answer& answer : answers_) {
      if (answer.answers(*heard, engineOptions)) return answer.segments;
    }
    const engine::Result result = transcriber_->transcribe(*heard, engineOptions);
    std::vector<SpeechSegment> segments;
    segments.reserve(result.segments.size());
    for (const engine::Segment& segment : result.segments) {
      segments.push_back({QString::fromStdString(segment.text), segment.start, segment.end});
    }
    engineOptions.abort = nullptr;
    remember(Answer{{heard->begin(), heard->end()}, std::move(engineOptions), segments});
    return segments;
  }

 private:
  // A transcription's input and words. A dictation transcribed while the user paused is asked
  // for again at the key-up: when the gate lets through the very same samples, the words are
  // these, and the engine has nothing left to do.
  struct Answer {
    std::vector<float> samples;
    engine::DecodeOptions options;
    std::vector<SpeechSegment> segments;

    bool answers(std::span<const float> heard, const engine::DecodeOptions& asked) const {
      return std::ranges::equal(samples, heard) && decodingKey(options) == decodingKey(asked);
    }
  };

  // Keeps the newest answer for each of the two settings a dictation uses: the live passes
  // that go on while the user pauses must not push out the pause's answer, which the key-up
  // reuses.
  void remember(Answer answer) {
    std::erase_if(answers_, [&](const Answer& kept) {
      return decodingKey(kept.options) == decodingKey(answer.options);
    });
    answers_.push_back(std::move(answer));
    if (answers_.size() > kAnswersKept) answers_.erase(answers_.begin());
  }

  static constexpr size_t kAnswersKept = 2;
  std::unique_ptr<engine::SpeechTranscriber> transcriber_;
  std::vector<Answer> answers_;  // oldest first
};

}  // namespace

engine::DecodeOptions toEngineOptions(const DecodingOptions& options) {
  engine::DecodeOptions out;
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
  out.suppressTokens.assign(options.suppressTokens.begin(), options.suppressTokens.end());
  out.maxInitialTimestamp = options.maxInitialTimestamp;
  out.encodeOnlyNeeded = options.encodeOnlyHeard;
  out.abort = options.abort;
  return out;
}

std::optional<std::span<const float>> heardSpeech(std::span<const float> samples, bool voiceGate) {
  if (!voiceGate) return samples;
  const VoiceGate::Verdict verdict = VoiceGate::examine(samples);
  if (!verdict.holdsSpeech) return std::nullopt;
  return samples.first(verdict.speechEnd);
}

std::unique_ptr<SpeechEngine> LocalSpeechEngineLoader::load(const QString& modelPath) {
  auto speechEngine = std::make_unique<LocalSpeechEngine>(
      engine::SpeechTranscriber::open(modelPath.toStdString(), threads_));
  speechEngine->prewarm();
  return speechEngine;
}

}  // namespace murmelo
