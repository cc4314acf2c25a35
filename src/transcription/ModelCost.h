#pragma once

#include "platform/speech/EncoderSpeedProbe.h"
#include "transcription/ModelVariant.h"

namespace murmelo {

// How much work a model does for a stretch of audio, and how long that takes at a measured
// speed: the estimate each model card shows and the one the recommendation and the live
// passes go by. The encoder is the bulk of it; its cost follows from the row's encoder size.
class ModelCost {
 public:
  // The dictation the cards' estimates are for.
  static constexpr double typicalDictationSeconds = 5;
  // Whisper's encoder always sees one window, however short the speech.
  static constexpr double whisperWindowSeconds = 30;

  // Floating-point operations of the variant's encoder over `audioSeconds` of audio.
  static double encoderFlops(const ModelVariant& variant, double audioSeconds);
  // The seconds that work takes at `speed`; none (0) when the speed of the variant's kind
  // is not known.
  static double encoderSeconds(const ModelVariant& variant, double audioSeconds,
                               const EngineSpeed& speed);
  // The wait a dictation of `speechSeconds` adds after the key is let go: Whisper encodes its
  // whole window (or windows), Parakeet only the speech.
  static double dictationSeconds(const ModelVariant& variant, const EngineSpeed& speed,
                                 double speechSeconds = typicalDictationSeconds);
};

}  // namespace murmelo
