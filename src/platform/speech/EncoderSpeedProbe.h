#pragma once

namespace murmelo {

// How fast our speech engine encodes audio on this processor, measured in a fraction of a
// second instead of by loading a model: the encoder is almost all matrix products of one
// shape family, so the engine's own product kernel, timed on an encoder-sized product with
// every thread the engine uses, predicts a whole window's time once scaled by how much of
// that speed the full encoder keeps (measured with bench/model_probe_bench).
class EncoderSpeedProbe {
 public:
  // The share of the product kernel's speed a whole encoder pass reaches: attention,
  // normalisation and the convolutions run slower than the big products.
  static constexpr double encoderShare = 0.85;

  // Floating-point operations per second the encoder is expected to reach; runs for about
  // `seconds` on the calling thread (and the engine's pool). 0 when it cannot be measured.
  static double measure(double seconds = 0.25);
};

}  // namespace murmelo
