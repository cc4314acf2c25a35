#include "platform/speech/EncoderSpeedProbe.h"

#include "engine/kernels/Kernels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace murmelo {
namespace {

using namespace engine::kernels;
using Clock = std::chrono::steady_clock;

// Random weights of `rows` × `width` in `type` storage (16-bit or q8_0), scaled like a
// trained model's.
std::vector<uint8_t> randomWeights(WeightType type, int64_t rows, int64_t width,
                                   std::mt19937& random) {
  std::uniform_real_distribution<float> value(-0.05f, 0.05f);
  std::vector<uint8_t> bytes(rowBytes(type, width) * size_t(rows));
  if (type == WeightType::F16) {
    auto* out = reinterpret_cast<uint16_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size() / 2; ++i) out[i] = f32ToF16(value(random));
    return bytes;
  }
  // q8_0: blocks of a 16-bit scale and 32 signed bytes.
  std::uniform_int_distribution<int> quantum(-127, 127);
  const uint16_t scale = f32ToF16(0.05f / 127);
  for (size_t at = 0; at < bytes.size(); at += 34) {
    std::memcpy(&bytes[at], &scale, 2);
    for (size_t i = 0; i < 32; ++i) bytes[at + 2 + i] = uint8_t(int8_t(quantum(random)));
  }
  return bytes;
}

// The kernel's best speed, in FLOP/s, at a positions × width → outputs product over about
// `seconds`; the fastest of several runs is the least disturbed by whatever else the
// machine does now.
double productSpeed(WeightType type, int64_t positions, int64_t width, int64_t outputs,
                    double seconds, ThreadPool& pool) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> value(-0.05f, 0.05f);
  const std::vector<uint8_t> weights = randomWeights(type, outputs, width, random);
  std::vector<float> input(size_t(positions * width));
  for (float& x : input) x = value(random);
  std::vector<float> output(size_t(positions * outputs));

  const double flops = 2.0 * double(positions) * double(width) * double(outputs);
  const auto run = [&] {
    const auto start = Clock::now();
    matmul(type, weights.data(), outputs, width, input.data(), positions, output.data(), pool);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  run();  // the first call pays for the pool's start and the scratch buffers
  double best = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (int i = 0; i < 3 || Clock::now() < deadline; ++i) {
    const double took = run();
    if (took > 0) best = std::max(best, flops / took);
    if (i >= 20) break;
  }
  return best;
}

}  // namespace

double EncoderSpeedProbe::measure(double seconds) {
  ThreadPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
  // One MLP product of the small model over a full window: 1500 positions × 768 → 3072, with
  // half-precision weights as most model files store them.
  return productSpeed(WeightType::F16, 1500, 768, 3072, seconds, pool) * encoderShare;
}

EngineSpeed EncoderSpeedProbe::measureEngines(double seconds) {
  ThreadPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
  EngineSpeed speed;
  speed.whisper = productSpeed(WeightType::F16, 1500, 768, 3072, seconds / 2, pool) * encoderShare;
  // A feed-forward product of Parakeet 0.6B over a 5 s dictation: 63 positions (one per
  // 80 ms) × 1024 → 4096, once with each weight type the published files use.
  // The rest of a Parakeet pass is priced by ModelCost, at the 16-bit speed.
  speed.parakeet16 = productSpeed(WeightType::F16, 63, 1024, 4096, seconds / 4, pool);
  speed.parakeet8 = productSpeed(WeightType::Q8_0, 63, 1024, 4096, seconds / 4, pool);
  return speed;
}

}  // namespace murmelo
