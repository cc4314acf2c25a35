#pragma once

namespace murmelo {

// How fast this machine runs each family's encoder products, in floating-point operations
// per second. Whisper encodes a full 30 s window, which keeps the product kernel busy on
// large products; Parakeet encodes only the speech, a few dozen positions for a dictation,
// where 8-bit weights (integer dot products) run several times faster than 16-bit ones.
struct EngineSpeed {
  double whisper = 0;     // a whole Whisper encoder pass, its other work included
  double parakeet16 = 0;  // Parakeet's products alone, 16-bit weights
  double parakeet8 = 0;   // the same with 8-bit (q8_0) weights
  bool known() const { return whisper > 0 && parakeet16 > 0 && parakeet8 > 0; }
};

// How fast our speech engine encodes audio on this processor, measured in a fraction of a
// second instead of by loading a model: an encoder is almost all matrix products of one
// shape family, so the engine's own product kernel, timed on an encoder-sized product with
// every thread the engine uses, predicts a whole pass's time once scaled by how much of that
// speed the full encoder keeps (measured with bench/model_probe_bench).
class EncoderSpeedProbe {
 public:
  // The share of the product kernel's speed a whole Whisper encoder pass reaches: attention,
  // normalisation and the convolutions run slower than the big products.
  static constexpr double encoderShare = 0.85;

  // Floating-point operations per second Whisper's encoder is expected to reach; runs for
  // about `seconds` on the calling thread (and the engine's pool). 0 when it cannot be
  // measured.
  static double measure(double seconds = 0.25);
  // Every family's speed, for about `seconds` in all; zeros where it cannot be measured.
  static EngineSpeed measureEngines(double seconds = 0.4);
};

}  // namespace murmelo
