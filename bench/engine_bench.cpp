// Prints the speed of the whole engine, one line per figure:
//   engine_bench [--shapes tiny,base,small,medium,large-v3,large-v3-turbo]
//                [--threads N] [--repeats R] [--models DIR] [--wtype f16|q8_0|...]
//                [--skip-end-to-end] [--decoder-only] [--decoder-steps N] [--map-file]
//                [--reference-encoder-ms tiny=511,base=989,...]
//                [--reference-decoder-ms tiny=2.48,...]
// Random-weight models of each shape are made with scripts/model/make_random_model.py
// into DIR (kept between runs). Figures: encoder ms for one full window (and for only the
// part a 5 s recording needs), GFLOP/s and fraction of the measured peak; decoder ms per
// token, per step of a beam of five (against greedy decoding) and the selection of each
// token from the logits; the peak resident memory beside the model file; a 5 s file
// transcribed end to end in a fresh process (and a 29 s WAVE beside the models for timing
// `murmelo transcribe --json` on a full window). With another engine's figures for the same
// shapes, each line also gives how many times faster (> 1) or slower this engine is. Medians
// of R runs; each timing is given in wall time and in CPU time per thread (the machine may
// be shared).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "engine/Decoder.h"
#include "engine/Encoder.h"
#include "engine/Engine.h"
#include "engine/LogMel.h"
#include "engine/Ops.h"
#include "engine/TokenFilter.h"
#include "engine/kernels/Kernels.h"

namespace fs = std::filesystem;
using namespace murmelo::engine;

namespace {

struct Options {
  std::vector<std::string> shapes{"tiny", "base", "small"};
  int threads = 2;
  int repeats = 3;
  std::string models = "bench-models";
  std::string wtype = "f16";
  bool endToEnd = true;
  bool decoderOnly = false;  // the decoder over a stand-in for the encoder's output
  bool mapFile = false;      // map the model file rather than read it into memory
  int decoderSteps = 48;     // tokens per timed decode
  std::map<std::string, double> referenceEncoderMs, referenceDecoderMs;  // per shape
};

// " (1.67× the reference)" when there is a reference figure for `shape`.
std::string versusReference(const std::map<std::string, double>& reference,
                            const std::string& shape, double ms) {
  const auto it = reference.find(shape);
  if (it == reference.end() || ms <= 0) return "";
  char text[64];
  std::snprintf(text, sizeof text, " | %.2fx the reference", it->second / ms);
  return text;
}

struct Timing {
  double wallMs, cpuMs;  // cpuMs: process CPU time divided by the thread count
};

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double peakResidentMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024;
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

Timing medianOf(int repeats, int threads, const std::function<void()>& f) {
  std::vector<double> wall, cpu;
  for (int r = 0; r < repeats; ++r) {
    const double c0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back((processCpuSeconds() - c0) * 1e3 / threads);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// Multiply-adds of one encoder pass over n positions, counted as 2 FLOP each.
double encoderGflop(const HParams& h, int n) {
  const double s = h.nAudioState, t = n;
  const double conv = 2 * t * 3 * h.nMels * s + t * 3 * s * s;
  const double layer = 12 * t * s * s + 2 * t * t * s;
  return 2 * (conv + h.nAudioLayer * layer) * 1e-9;
}

std::string ensureModel(const Options& o, const std::string& shape) {
  fs::create_directories(o.models);
  const fs::path path = fs::path(o.models) / (shape + "-" + o.wtype + ".bin");
  if (!fs::exists(path)) {
    std::fprintf(stderr, "making %s…\n", path.c_str());
    const std::string cmd = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                            "/scripts/model/make_random_model.py --shape " + shape + " --wtype " +
                            o.wtype + " --seed 1 " + path.string() + ".part && mv " +
                            path.string() + ".part " + path.string();
    if (std::system(cmd.c_str()) != 0) throw EngineError("cannot make " + path.string());
  }
  return path.string();
}

std::vector<float> speechLike(double seconds) {
  std::vector<float> pcm(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double t = double(i) / kSampleRate;
    pcm[i] =
        static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * (150 + 40 * std::sin(3 * t)) * t) *
                           (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4 * t)));
  }
  return pcm;
}

// What a decoding step costs besides the decoder: the rules over the logits, their
// log-softmax and the pick of the next token, with timestamps on (the costlier case).
void benchTokenSelection(const Options& o, const Model& model, const std::vector<float>& logits) {
  const HParams& h = model.hparams();
  const TokenFilter filter(model, DecodeOptions{}, /*timestamps=*/true, h.nAudioCtx);
  std::vector<float> row;
  const std::vector<int32_t> sampled = {h.timestampBegin() + 3, 300};
  const int steps = 200;
  const Timing t = medianOf(o.repeats, 1, [&] {
    for (int i = 0; i < steps; ++i) {
      row.assign(logits.begin(), logits.begin() + h.nVocab);
      filter.apply(row, sampled);
      const int64_t best = ops::argMax(row.data(), static_cast<int64_t>(row.size()));
      volatile float logprob =
          row[best] - ops::logSumExp(row.data(), static_cast<int64_t>(row.size()));
      (void)logprob;
    }
  });
  std::printf("token selection %-5s: %6.3f ms/token | cpu-time %6.3f ms/token\n",
              model.sizeLabel().c_str(), t.wallMs / steps, t.cpuMs / steps);
}

// A beam of 5 as beam search runs it: each step feeds the five beams their next token in one
// pass, against `greedyMs` per token.
void benchBeams(const Options& o, const std::string& shape, Decoder& decoder, double greedyMs) {
  const HParams& h = decoder.hparams();
  constexpr int kBeams = 5;
  const int steps = o.decoderSteps;
  std::vector<float> logits;
  const int one = 0;
  const Timing t = medianOf(o.repeats, o.threads, [&] {
    decoder.reset();
    const int32_t sot = h.sot();
    decoder.run({&sot, 1}, {&one, 1}, logits);
    std::vector<Decoder::Sequence> beams(kBeams, decoder.mainSequence());
    std::vector<Decoder::Sequence*> live;
    for (auto& b : beams) live.push_back(&b);
    std::vector<int32_t> tokens(kBeams);
    for (int i = 0; i < steps; ++i) {
      for (int b = 0; b < kBeams; ++b) tokens[b] = 300 + i * 7 + b;
      decoder.step(live, tokens, logits);
    }
  });
  const double perStep = t.wallMs / steps;
  std::printf("decoder %-5s %s beam of %d: %6.2f ms/step | cpu-time %6.2f ms/step | %.2fx greedy\n",
              shape.c_str(), o.wtype.c_str(), kBeams, perStep, t.cpuMs / steps, perStep / greedyMs);
}

// The encoder's timings; returns its output for a 5 s recording.
std::vector<float> benchEncoder(const Options& o, const std::string& shape, const Model& model,
                                kernels::ThreadPool& pool, double peak) {
  const HParams& h = model.hparams();
  const std::vector<float> pcm = speechLike(5.0);
  const Spectrogram mel = computeLogMel(pcm, model.weights(), 2 * h.nAudioCtx, pool);
  Encoder encoder(model, pool);
  encoder.prepare(h.nAudioCtx);  // as a Transcriber does when it is made
  // The first encode of a process, as `murmelo transcribe` pays it: what it costs beyond a
  // warm one is what load or prewarm should take over.
  const long faultsBefore = minorFaults();
  const Timing first = medianOf(1, o.threads, [&] { encoder.run(mel, 0, h.nAudioCtx, nullptr); });
  const long firstFaults = minorFaults() - faultsBefore;
  const long warmBefore = minorFaults();
  encoder.run(mel, 0, h.nAudioCtx, nullptr);
  std::printf(
      "encoder %-5s %s first of the process (30 s window): %8.1f ms | cpu-time %8.1f ms | page "
      "faults %ld "
      "(then %ld)\n",
      shape.c_str(), o.wtype.c_str(), first.wallMs, first.cpuMs, firstFaults,
      minorFaults() - warmBefore);

  for (int n : {static_cast<int>(h.nAudioCtx), static_cast<int>((mel.contentFrames + 1) / 2)}) {
    const Timing t = medianOf(o.repeats, o.threads, [&] { encoder.run(mel, 0, n, nullptr); });
    const double gflop = encoderGflop(h, n);
    const bool full = n == h.nAudioCtx;
    std::printf(
        "encoder %-5s %s n_ctx=%-4d (%s): %8.1f ms, %6.1f GFLOP/s, %4.1f%% of peak | cpu-time "
        "%8.1f ms, "
        "%4.1f%% of peak%s\n",
        shape.c_str(), o.wtype.c_str(), n, full ? "30 s window" : "5 s only", t.wallMs,
        gflop / t.wallMs * 1e3, 100 * gflop / t.wallMs * 1e3 / peak, t.cpuMs,
        100 * gflop / t.cpuMs * 1e3 / peak,
        full ? versusReference(o.referenceEncoderMs, shape, t.wallMs).c_str() : "");
  }

  encoder.run(mel, 0, h.nAudioCtx, nullptr);
  return encoder.output();
}

// Normal values in place of the encoder's output (layer-normed, so of the same scale), for
// timing the decoder without the encoder's minutes on the large shapes.
std::vector<float> standInForTheEncoder(const HParams& h) {
  std::vector<float> encoded(static_cast<size_t>(h.nAudioCtx) * h.nAudioState);
  uint64_t state = 1;
  for (size_t i = 0; i < encoded.size(); i += 2) {
    // Box-Muller over a small linear congruential generator: the same values every run.
    auto uniform = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (static_cast<double>(state >> 11) + 0.5) * 0x1.0p-53;
    };
    const double r = std::sqrt(-2 * std::log(uniform())), a = 2 * std::numbers::pi * uniform();
    encoded[i] = static_cast<float>(r * std::cos(a));
    if (i + 1 < encoded.size()) encoded[i + 1] = static_cast<float>(r * std::sin(a));
  }
  return encoded;
}

void benchShape(const Options& o, const std::string& shape, double peak) {
  const std::string path = ensureModel(o, shape);
  auto model = Model::load(path, LoadOptions{.readIntoMemory = !o.mapFile});
  const HParams& h = model->hparams();
  kernels::ThreadPool pool(o.threads);
  const std::vector<float> encoded =
      o.decoderOnly ? standInForTheEncoder(h) : benchEncoder(o, shape, *model, pool, peak);
  Decoder decoder(*model, pool);
  decoder.setAudio(encoded.data(), h.nAudioCtx);
  std::vector<float> logits;
  const int one = 0;
  const int steps = o.decoderSteps;
  const Timing t = medianOf(o.repeats, o.threads, [&] {
    decoder.reset();
    const int32_t sot = h.sot();
    decoder.run({&sot, 1}, {&one, 1}, logits);
    for (int i = 0; i < steps; ++i) {
      const int32_t token = 300 + i * 7;
      decoder.run({&token, 1}, {&one, 1}, logits);
    }
  });
  std::printf("decoder %-5s %s: %6.2f ms/token | cpu-time %6.2f ms/token%s\n", shape.c_str(),
              o.wtype.c_str(), t.wallMs / (steps + 1), t.cpuMs / (steps + 1),
              versusReference(o.referenceDecoderMs, shape, t.wallMs / (steps + 1)).c_str());
  benchBeams(o, shape, decoder, t.wallMs / (steps + 1));
  benchTokenSelection(o, *model, logits);
  // The mapped weights count as resident once paged in: what the process holds beyond the
  // file is its own.
  const double fileMb = static_cast<double>(fs::file_size(path)) / (1 << 20);
  std::printf("memory %-5s %s: peak resident %.0f MB, model file %.0f MB%s\n", shape.c_str(),
              o.wtype.c_str(), peakResidentMb(), fileMb,
              o.shapes.size() > 1 ? " (peak over the shapes so far)" : "");
}

// A 16-bit mono WAVE of `pcm` at `path`.
void writeWave(const fs::path& path, const std::vector<float>& pcm) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw EngineError("cannot write " + path.string());
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + 2 * pcm.size());
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  std::fwrite("data", 1, 4, f);
  u32(2 * pcm.size());
  for (float v : pcm) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  std::fclose(f);
}

// Times `murmelo-style` transcription of a 5 s WAVE in a child process from nothing: load,
// prewarm off, read, transcribe.
void benchEndToEnd(const Options& o, const char* self) {
  const std::string model = ensureModel(o, "base");
  const fs::path wav = fs::path(o.models) / "five-seconds.wav";
  writeWave(wav, speechLike(5.0));
  for (bool onlyNeeded : {false, true}) {
    std::vector<double> wall;
    for (int r = 0; r < o.repeats; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      const pid_t pid = fork();
      if (pid == 0) {
        const std::string threads = std::to_string(o.threads);
        execl(self, self, "--child-transcribe", model.c_str(), wav.c_str(), threads.c_str(),
              onlyNeeded ? "1" : "0", static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      wall.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw EngineError("end-to-end child failed");
    }
    std::sort(wall.begin(), wall.end());
    std::printf("end to end base %s, 5 s file, fresh process%s: %8.1f ms\n", o.wtype.c_str(),
                onlyNeeded ? ", encoding only the audio" : "", wall[wall.size() / 2]);
  }
}

int childTranscribe(char** argv) {
  auto model = Model::load(argv[2]);
  Transcriber t(model, std::atoi(argv[4]));
  DecodeOptions options;
  options.encodeOnlyNeeded = argv[5][0] == '1';
  const Result r = t.transcribe(readAudioFile(argv[3]), options);
  std::fprintf(stderr, "  (load %.0f, mel %.0f, encode %.0f, decode %.0f ms, %d tokens)\n",
               r.timings.loadMs, r.timings.melMs, r.timings.encodeMs, r.timings.decodeMs,
               r.decodedTokens);
  return 0;
}

std::vector<std::string> split(const std::string& s);

// "tiny=511,base=989" → {tiny: 511, base: 989}; false on a malformed entry.
bool parseFigures(const std::string& text, std::map<std::string, double>& out) {
  for (const std::string& entry : split(text)) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) return false;
    char* end = nullptr;
    const double ms = std::strtod(entry.c_str() + eq + 1, &end);
    if (end == entry.c_str() + eq + 1 || *end != '\0' || ms <= 0) return false;
    out[entry.substr(0, eq)] = ms;
  }
  return true;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child-transcribe") == 0) return childTranscribe(argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--shapes" && more)
      o.shapes = split(argv[++i]);
    else if (a == "--threads" && more)
      o.threads = std::atoi(argv[++i]);
    else if (a == "--repeats" && more)
      o.repeats = std::max(1, std::atoi(argv[++i]));
    else if (a == "--models" && more)
      o.models = argv[++i];
    else if (a == "--wtype" && more)
      o.wtype = argv[++i];
    else if (a == "--skip-end-to-end")
      o.endToEnd = false;
    else if (a == "--decoder-only")
      o.decoderOnly = true;
    else if (a == "--map-file")
      o.mapFile = true;
    else if (a == "--decoder-steps" && more)
      o.decoderSteps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--reference-encoder-ms" && more && parseFigures(argv[++i], o.referenceEncoderMs))
      continue;
    else if (a == "--reference-decoder-ms" && more && parseFigures(argv[++i], o.referenceDecoderMs))
      continue;
    else {
      std::fprintf(stderr,
                   "usage: engine_bench [--shapes tiny,base,small] [--threads N] [--repeats R] "
                   "[--models DIR] [--wtype f16] [--skip-end-to-end] [--decoder-only] "
                   "[--reference-encoder-ms "
                   "tiny=MS,...] [--reference-decoder-ms tiny=MS,...]\n");
      return 2;
    }
  }
  if (o.decoderOnly) o.endToEnd = false;
  try {
    kernels::ThreadPool pool(o.threads);
    const double peak = kernels::measurePeakGflops(pool, 0.5);
    std::printf("peak %s fma, %d threads: %.1f GFLOP/s; attention in %s\n", kernels::activeIsa(),
                o.threads, peak,
                kernels::attentionFormat() == kernels::PackedFormat::Bf16 ? "bf16" : "f32");
    // A full window for `murmelo transcribe --json --no-voice-gate` with these models: what
    // the first encode of a fresh process costs, against this bench's warm figures.
    fs::create_directories(o.models);
    const fs::path longWave = fs::path(o.models) / "twenty-nine-seconds.wav";
    writeWave(longWave, speechLike(29.0));
    std::printf("a 29 s recording for murmelo transcribe: %s\n", fs::absolute(longWave).c_str());
    for (const std::string& shape : o.shapes) benchShape(o, shape, peak);
    if (o.endToEnd) benchEndToEnd(o, "/proc/self/exe");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
