#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murmelo {

enum class SpeechTask { transcribe, translate };

// Everything a transcription asks of the engine. The defaults are the settings every
// dictation uses; only the language and the temperature change between calls.
struct DecodingOptions {
  SpeechTask task = SpeechTask::transcribe;
  std::optional<QString> language;  // absent: the engine detects the language
  float temperature = 0.0f;
  float temperatureIncrementOnFallback = 0.2f;
  int temperatureFallbackCount = 5;
  int sampleLength = 224;  // most tokens decoded per window
  int topK = 5;            // candidates sampled from above temperature 0
  int beamSize = 1;        // > 1: beam search at temperature 0
  bool withoutTimestamps = false;
  std::optional<float> maxInitialTimestamp;  // seconds; absent: no limit
  bool suppressBlank = false;
  std::vector<int> suppressTokens;        // token ids never output
  bool suppressNonSpeechSymbols = false;  // punctuation such as : ; " ( ) / and music marks
  float compressionRatioThreshold = 2.4f;
  float logProbThreshold = -1.0f;
  float firstTokenLogProbThreshold = -1.5f;
  float noSpeechThreshold = 0.6f;
  // Only a recording in which the voice detector hears speech reaches the model; noise alone
  // gives no segments.
  bool voiceGate = true;
  // Run the encoder over only the audio heard, rather than over a whole 30 s window (Whisper
  // models; Parakeet's encoder always does). Cheaper by as much as the audio is short of the
  // window, and a little less sure of the words, which suits a live pass.
  bool encodeOnlyHeard = false;
  // Polled while the engine works; true stops the transcription, which then fails. Lets a
  // quit or a cancel end the work at once instead of waiting seconds for it.
  std::function<bool()> abort;

  // The settings of a live pass, from those of the whole recording's transcription: its
  // words are a glance that the next pass revises, so it decodes greedily, without the
  // temperature fallback, over only the audio heard. A pass must fit in the half second
  // between two, on the cores the recording's own transcription will need at the key-up.
  DecodingOptions forLivePass() const;
};

// One piece of recognised text, in the order spoken.
struct SpeechSegment {
  QString text;
  double start = 0;  // seconds
  double end = 0;
};

// A loaded model, ready to transcribe. Not thread-safe: its owner calls it from one thread.
// Failures are thrown as exceptions whose what() is a sentence fit for the user.
class SpeechEngine {
 public:
  virtual ~SpeechEngine();
  virtual std::vector<SpeechSegment> transcribeFile(const QString& path,
                                                    const DecodingOptions& options) = 0;
};

// Turns a model file on disk into a loaded, prewarmed engine. Throws like SpeechEngine.
class SpeechEngineLoader {
 public:
  virtual ~SpeechEngineLoader();
  virtual std::unique_ptr<SpeechEngine> load(const QString& modelPath) = 0;
};

}  // namespace murmelo
