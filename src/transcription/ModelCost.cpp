#include "transcription/ModelCost.h"

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {

// Multiply-adds of Whisper's encoder over `positions` (50 a second): two convolutions of
// width 3 over the mel bands (the second at half the frames), then per layer the four
// attention projections and the 4× MLP (12·t·s²) and attention itself (2·t²·s).
double whisperMultiplyAdds(double width, int layers, double positions) {
  constexpr double mels = 80;
  const double s = width, t = positions;
  const double convolutions = 2 * t * 3 * mels * s + t * 3 * s * s;
  const double layer = 12 * t * s * s + 2 * t * t * s;
  return convolutions + layers * layer;
}

// Multiply-adds of a FastConformer encoder's weight products over `seconds`: the
// subsampling's pointwise convolutions (256 channels, three stride-2 steps from 100 frames a
// second, so 12.5 positions a second remain) and its projection, then per layer two half
// feed-forward modules (16·d²), the attention's four projections and the position one (5·d²)
// and the convolution module's pointwise products (3·d²).
double parakeetMultiplyAdds(double width, int layers, double seconds) {
  const double d = width, frames = 100 * seconds, t = frames / 8;
  // The published files: 80 mel bands for the 110M model, 128 for the 0.6B ones.
  const double mels = width >= 1024 ? 128 : 80;
  constexpr double c = 256;
  const double subsampling =
      frames / 4 * mels / 4 * c * c + t * mels / 8 * c * c + t * (c * mels / 8) * d;
  return subsampling + layers * 24 * t * d * d;
}

}  // namespace

double ModelCost::encoderFlops(const ModelVariant& variant, double audioSeconds) {
  const double seconds = std::max(0.0, audioSeconds);
  if (variant.family == ModelFamily::parakeet) {
    return 2 * parakeetMultiplyAdds(variant.encoderWidth, variant.encoderLayers, seconds);
  }
  return 2 * whisperMultiplyAdds(variant.encoderWidth, variant.encoderLayers, 50 * seconds);
}

double ModelCost::encoderSeconds(const ModelVariant& variant, double audioSeconds,
                                 const EngineSpeed& speed) {
  const auto usable = [](double flopsPerSecond) {
    return flopsPerSecond > 0 && std::isfinite(flopsPerSecond);
  };
  const double flops = encoderFlops(variant, audioSeconds);
  if (variant.family == ModelFamily::whisper) {
    return usable(speed.whisper) ? flops / speed.whisper : 0;
  }
  const double products = variant.eightBit ? speed.parakeet8 : speed.parakeet16;
  if (!usable(products) || !usable(speed.parakeet16)) return 0;
  return flops / products + parakeetOtherWork * flops / speed.parakeet16;
}

double ModelCost::dictationSeconds(const ModelVariant& variant, const EngineSpeed& speed,
                                   double speechSeconds) {
  if (variant.family == ModelFamily::parakeet) return encoderSeconds(variant, speechSeconds, speed);
  // Each window is a pass of its own.
  const double windows = std::max(1.0, std::ceil(speechSeconds / whisperWindowSeconds));
  return windows * encoderSeconds(variant, whisperWindowSeconds, speed);
}

}  // namespace murmelo
