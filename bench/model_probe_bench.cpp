// Compares the walkthrough's estimate of each model's encode time (a short probe of the
// engine's product kernel, see EncoderSpeedProbe) with the time a full 30 s encoder pass
// really takes, for random-weight models of the real shapes:
//   model_probe_bench [--shapes tiny,base,small] [--models DIR] [--repeats R]
// Models are made with scripts/model/make_random_model.py into DIR (kept between runs).
// Prints the probe's GFLOP/s, then per shape: estimate, measured (median wall time), and
// their ratio. Nothing is asserted: the machine may be shared, so give its load beside it.
#include "engine/Encoder.h"
#include "engine/Engine.h"
#include "engine/LogMel.h"
#include "onboarding/ModelRecommendation.h"
#include "onboarding/OnboardingCatalogue.h"
#include "platform/speech/EncoderSpeedProbe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace murmelo;

namespace {

struct Options {
  std::vector<std::string> shapes{"tiny", "base", "small"};
  std::string models = "bench-models";
  int repeats = 3;
};

std::string modelFile(const Options& o, const std::string& shape) {
  fs::create_directories(o.models);
  const fs::path path = fs::path(o.models) / (shape + "-f16.bin");
  if (!fs::exists(path)) {
    std::fprintf(stderr, "making %s…\n", path.c_str());
    const std::string cmd = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                            "/scripts/model/make_random_model.py --shape " + shape +
                            " --wtype f16 --seed 1 " + path.string() + ".part && mv " +
                            path.string() + ".part " + path.string();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make " + path.string());
  }
  return path.string();
}

double measuredSeconds(const Options& o, const std::string& shape) {
  auto model = engine::Model::load(modelFile(o, shape));
  const auto& h = model->hparams();
  engine::kernels::ThreadPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
  const std::vector<float> silence(5 * engine::kSampleRate, 0.0f);
  const engine::Spectrogram mel =
      engine::computeLogMel(silence, model->weights(), 2 * h.nAudioCtx, pool);
  engine::Encoder encoder(*model, pool);
  encoder.prepare(h.nAudioCtx);
  encoder.run(mel, 0, h.nAudioCtx, nullptr);  // warm
  std::vector<double> times;
  for (int i = 0; i < o.repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    encoder.run(mel, 0, h.nAudioCtx, nullptr);
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

const CatalogueEntry* entryFor(const std::string& shape) {
  return findCatalogueEntry(QString::fromStdString(shape));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--shapes" && more) {
      o.shapes.clear();
      std::stringstream list(argv[++i]);
      for (std::string s; std::getline(list, s, ',');) o.shapes.push_back(s);
    } else if (a == "--models" && more) {
      o.models = argv[++i];
    } else if (a == "--repeats" && more) {
      o.repeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--shapes tiny,base,small] [--models DIR] [--repeats R]\n",
                   argv[0]);
      return 2;
    }
  }
  const auto probeStart = std::chrono::steady_clock::now();
  const double speed = EncoderSpeedProbe::measure();
  const double probeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - probeStart).count();
  std::printf("probe: %.1f GFLOP/s expected of the encoder, took %.2f s\n", speed * 1e-9,
              probeSeconds);
  std::printf("%-6s %12s %12s %8s\n", "shape", "estimate s", "measured s", "ratio");
  for (const std::string& shape : o.shapes) {
    const CatalogueEntry* entry = entryFor(shape);
    if (!entry) {
      std::fprintf(stderr, "no catalogue entry %s\n", shape.c_str());
      return 2;
    }
    const double estimate =
        ModelRecommendation::encoderFlops(entry->encoderWidth, entry->encoderLayers) / speed;
    const double measured = measuredSeconds(o, shape);
    std::printf("%-6s %12.3f %12.3f %8.2f\n", shape.c_str(), estimate, measured,
                estimate / measured);
  }
  return 0;
}
