#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace murmelo {

enum class SpeechTask { transcribe, translate };

// Everything a transcription asks of the engine. The defaults are the settings every
// dictation uses; only the language and the temperature change between calls. Engines that
// have no such knob ignore the fields they cannot honour.
struct DecodingOptions {
  SpeechTask task = SpeechTask::transcribe;
  std::optional<QString> language;  // absent: the engine detects the language
  float temperature = 0.0f;
  float temperatureIncrementOnFallback = 0.2f;
  int temperatureFallbackCount = 5;
  int sampleLength = 224;  // most tokens decoded per window
  int topK = 5;
  bool usePrefillPrompt = true;
  bool usePrefillCache = true;
  bool skipSpecialTokens = false;
  bool withoutTimestamps = false;
  bool wordTimestamps = false;
  std::optional<float> maxInitialTimestamp;
  std::optional<float> maxWindowSeek;
  std::vector<float> clipTimestamps;
  float windowClipTime = 1.0f;
  std::optional<std::vector<int>> promptTokens;
  std::optional<std::vector<int>> prefixTokens;
  bool suppressBlank = false;
  std::optional<std::vector<int>> suppressTokens;
  float compressionRatioThreshold = 2.4f;
  float logProbThreshold = -1.0f;
  float firstTokenLogProbThreshold = -1.5f;
  float noSpeechThreshold = 0.6f;
  bool verbose = false;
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
