// Compares the walkthrough's estimate of each model's wait for a typical 5 s dictation (a
// short probe of the engine's product kernel, see EncoderSpeedProbe, and ModelCost) with what
// it really takes, for random-weight models of the real shapes: for Whisper a full 30 s
// encoder pass, for Parakeet a whole transcription of 5 s of voiced sound (front end,
// encoder and transducer).
//   model_probe_bench [--variants ID,ID...] [--models DIR] [--repeats R]
// IDs are the catalogue's (openai_whisper-tiny, nvidia_parakeet-tdt_ctc-110m_q8_0...). Models
// are made with scripts/model/make_random_model.py and make_random_parakeet.py into DIR
// (kept between runs). Prints the probe's GFLOP/s, then per variant: estimate, measured
// (median wall time), and their ratio. Nothing is asserted: the machine may be shared, so
// give its load beside it.
#include "engine/Encoder.h"
#include "engine/Engine.h"
#include "engine/LogMel.h"
#include "engine/SpeechTranscriber.h"
#include "platform/speech/EncoderSpeedProbe.h"
#include "transcription/ModelCost.h"
#include "transcription/ModelVariant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace murmelo;

namespace {

struct Options {
  std::vector<std::string> variants{"openai_whisper-tiny",
                                    "openai_whisper-base",
                                    "openai_whisper-small",
                                    "nvidia_parakeet-tdt_ctc-110m",
                                    "nvidia_parakeet-tdt_ctc-110m_q8_0",
                                    "nvidia_parakeet-tdt-0.6b-v2_q8_0"};
  std::string models = "bench-models";
  int repeats = 3;
};

// The random model of the variant's shape: Whisper's by its size name, Parakeet's by its
// published shape and weight type.
std::string modelFile(const Options& o, const ModelVariant& variant) {
  fs::create_directories(o.models);
  const std::string id = variant.id;
  std::string script, arguments;
  if (variant.family == ModelFamily::whisper) {
    // "openai_whisper-base.en" → "base"
    const size_t start = id.find('-') + 1;
    const std::string shape = id.substr(start, id.find_first_of(".-_", start) - start);
    script = "make_random_model.py";
    arguments = "--shape " + shape + " --wtype f16";
  } else {
    const std::string shape = id.find("110m") != std::string::npos ? "110m"
                              : id.find("v3") != std::string::npos ? "0.6b-v3"
                                                                   : "0.6b-v2";
    script = "make_random_parakeet.py";
    arguments = "--shape " + shape + " --wtype " + (variant.eightBit ? "q8_0" : "f16");
  }
  const fs::path path = fs::path(o.models) / (id + ".model");
  if (!fs::exists(path)) {
    std::fprintf(stderr, "making %s…\n", path.c_str());
    const std::string cmd = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                            "/scripts/model/" + script + " " + arguments + " --seed 1 " +
                            path.string() + ".part && mv " + path.string() + ".part " +
                            path.string();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make " + path.string());
  }
  return path.string();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename Run>
double timed(const Options& o, Run run) {
  run();  // warm
  std::vector<double> times;
  for (int i = 0; i < o.repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

// Whisper: one encoder pass over the 30 s window a dictation always pays for.
double whisperSeconds(const Options& o, const ModelVariant& variant) {
  auto model = engine::Model::load(modelFile(o, variant));
  const auto& h = model->hparams();
  engine::kernels::ThreadPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
  const std::vector<float> silence(5 * engine::kSampleRate, 0.0f);
  const engine::Spectrogram mel =
      engine::computeLogMel(silence, model->weights(), 2 * h.nAudioCtx, pool);
  engine::Encoder encoder(*model, pool);
  encoder.prepare(h.nAudioCtx);
  return timed(o, [&] { encoder.run(mel, 0, h.nAudioCtx, nullptr); });
}

// Parakeet: a whole transcription of a dictation's length of voiced sound (a 150 Hz buzz with
// harmonics, rising and falling), so that the transducer steps as it does over speech.
double parakeetSeconds(const Options& o, const ModelVariant& variant) {
  auto transcriber = engine::SpeechTranscriber::open(modelFile(o, variant));
  std::vector<float> pcm(size_t(ModelCost::typicalDictationSeconds * engine::kSampleRate));
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double t = double(i) / engine::kSampleRate;
    const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / 1.25);
    double sound = 0;
    for (int k = 1; k <= 5; ++k) sound += std::sin(2 * std::numbers::pi * 150.0 * k * t) / k;
    pcm[i] = float(0.2 * envelope * sound);
  }
  return timed(o, [&] { transcriber->transcribe(pcm, engine::DecodeOptions{}); });
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--variants" && more) {
      o.variants.clear();
      std::stringstream list(argv[++i]);
      for (std::string s; std::getline(list, s, ',');) o.variants.push_back(s);
    } else if (a == "--models" && more) {
      o.models = argv[++i];
    } else if (a == "--repeats" && more) {
      o.repeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--variants ID,ID...] [--models DIR] [--repeats R]\n",
                   argv[0]);
      return 2;
    }
  }
  const auto probeStart = std::chrono::steady_clock::now();
  const EngineSpeed speed = EncoderSpeedProbe::measureEngines();
  const double probeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - probeStart).count();
  std::printf(
      "probe: %.1f GFLOP/s expected of Whisper's encoder, %.1f of Parakeet's with 16-bit and "
      "%.1f with 8-bit weights; took %.2f s\n",
      speed.whisper * 1e-9, speed.parakeet16 * 1e-9, speed.parakeet8 * 1e-9, probeSeconds);
  std::printf("%-36s %12s %12s %8s\n", "variant (5 s dictation)", "estimate s", "measured s",
              "ratio");
  for (const std::string& id : o.variants) {
    const ModelVariant* variant = findModelVariant(QString::fromStdString(id));
    if (!variant) {
      std::fprintf(stderr, "no catalogue variant %s\n", id.c_str());
      return 2;
    }
    const double estimate = ModelCost::dictationSeconds(*variant, speed);
    const double measured = variant->family == ModelFamily::whisper ? whisperSeconds(o, *variant)
                                                                    : parakeetSeconds(o, *variant);
    std::printf("%-36s %12.3f %12.3f %8.2f\n", id.c_str(), estimate, measured, estimate / measured);
  }
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  std::printf("(load average: %s %s %s)\n", one.c_str(), five.c_str(), fifteen.c_str());
  return 0;
}
