#include "platform/speech/EncoderSpeedProbe.h"

#include "engine/kernels/Kernels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace murmelo {

double EncoderSpeedProbe::measure(double seconds) {
  using namespace engine::kernels;
  using Clock = std::chrono::steady_clock;
  // One MLP product of the small model over a full window: 1500 positions × 768 → 3072, with
  // half-precision weights as most model files store them.
  constexpr int64_t positions = 1500, width = 768, outputs = 3072;
  std::mt19937 random(1);
  std::uniform_real_distribution<float> value(-0.05f, 0.05f);
  std::vector<uint16_t> weights(size_t(outputs * width));
  for (uint16_t& w : weights) w = f32ToF16(value(random));
  std::vector<float> input(size_t(positions * width));
  for (float& x : input) x = value(random);
  std::vector<float> output(size_t(positions * outputs));
  ThreadPool pool(int(std::max(1u, std::thread::hardware_concurrency())));

  const double flops = 2.0 * positions * width * outputs;
  const auto run = [&] {
    const auto start = Clock::now();
    matmul(WeightType::F16, weights.data(), outputs, width, input.data(), positions, output.data(),
           pool);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  run();  // the first call pays for the pool's start and the scratch buffers
  // The fastest of several runs: the least disturbed by whatever else the machine does now.
  double best = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (int i = 0; i < 3 || Clock::now() < deadline; ++i) {
    const double took = run();
    if (took > 0) best = std::max(best, flops / took);
    if (i >= 20) break;
  }
  return best * encoderShare;
}

}  // namespace murmelo
