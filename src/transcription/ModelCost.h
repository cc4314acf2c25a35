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
  // A Parakeet pass's work besides its weight products (attention over the positions, the
  // depthwise convolutions, normalisations, the front end, and the transducer's one-row
  // steps), in FLOPs of 16-bit products per FLOP of the products: it runs at no faster than
  // the 16-bit products, whichever the weights' type. From bench/model_probe_bench's times of
  // the random-weight 110M (16- and 8-bit) and 0.6B (8-bit) files against the probe: 2.8 and
  // 2.0, on a shared machine where the same bench put Whisper's estimates at 0.7-1.0 of the
  // measured times.
  static constexpr double parakeetOtherWork = 2.0;

  // Floating-point operations of the variant's encoder over `audioSeconds` of audio: for
  // Parakeet those of its weight products, the rest being priced by parakeetOtherWork.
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
