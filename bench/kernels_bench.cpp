// Prints the speed of the engine's matrix products, one line per figure:
//   kernels_bench [--isa best|all|avx512|avx2|scalar] [--types f32,f16,q8_0,...|all]
//                 [--threads N] [--repeats R] [--rows N]
//                 [--models tiny,base,small,medium,large,head]
//                 [--encoder-only|--decoder-only] [--blas] [--best]
// Encoder shapes (N = 1500 rows of x, one 30 s window) in GFLOP/s and as a fraction of the
// cores' measured FMA peak; decoder shapes (N = 1) in GB/s of weights streamed; --blas adds
// OpenBLAS's sgemm on the f32 encoder shapes. Each figure is the median (--best: fastest) of
// R timed runs, given twice: per second of wall time, and per second of CPU time the threads
// got — the second is what the cores deliver when other programs share the machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#ifdef MURMELO_BENCH_OPENBLAS
#include <cblas.h>
#endif

#include "engine/kernels/Isa.h"
#include "engine/kernels/Kernels.h"

using namespace murmelo::engine::kernels;

namespace {

struct TypeName {
  WeightType type;
  const char* name;
};
const TypeName kTypes[] = {{WeightType::F32, "f32"},   {WeightType::F16, "f16"},
                           {WeightType::Q8_0, "q8_0"}, {WeightType::Q5_0, "q5_0"},
                           {WeightType::Q5_1, "q5_1"}, {WeightType::Q4_0, "q4_0"},
                           {WeightType::Q4_1, "q4_1"}};

struct Shape {
  const char* model;
  const char* what;
  int64_t M, K;
};
// The encoder's products per layer for each offered width (attention
// projections, MLP up, MLP down); the decoder adds the vocabulary projection.
const Shape kShapes[] = {
    {"tiny", "attn", 384, 384},
    {"tiny", "mlp.0", 1536, 384},
    {"tiny", "mlp.2", 384, 1536},
    {"base", "attn", 512, 512},
    {"base", "mlp.0", 2048, 512},
    {"base", "mlp.2", 512, 2048},
    {"small", "attn", 768, 768},
    {"small", "mlp.0", 3072, 768},
    {"small", "mlp.2", 768, 3072},
    {"medium", "attn", 1024, 1024},
    {"medium", "mlp.0", 4096, 1024},
    {"medium", "mlp.2", 1024, 4096},
    {"large", "attn", 1280, 1280},  // large-v3 and its turbo variant share the encoder
    {"large", "mlp.0", 5120, 1280},
    {"large", "mlp.2", 1280, 5120},
    // One head of self-attention over the window, if the engine runs it through matmul:
    // scores = Q·Kᵀ (K rows as weights) and Vᵀ·P (64 rows of Vᵀ as weights).
    {"head", "qk", 1500, 64},
    {"head", "pv", 64, 1500},
};

std::vector<uint8_t> randomWeights(WeightType type, int64_t M, int64_t K, std::mt19937& rng) {
  std::vector<uint8_t> W(rowBytes(type, K) * M);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  if (type == WeightType::F32) {
    for (size_t i = 0; i < W.size(); i += 4) {
      const float v = value(rng);
      std::memcpy(&W[i], &v, 4);
    }
  } else if (type == WeightType::F16) {
    for (size_t i = 0; i < W.size(); i += 2) {
      const uint16_t h = f32ToF16(value(rng));
      std::memcpy(&W[i], &h, 2);
    }
  } else {
    for (auto& b : W) b = uint8_t(rng());
    const size_t block = rowBytes(type, 32);
    for (size_t at = 0; at < W.size(); at += block) {
      const uint16_t d = f32ToF16(0.01f), m = f32ToF16(-0.1f);
      std::memcpy(&W[at], &d, 2);
      if (type == WeightType::Q4_1 || type == WeightType::Q5_1) std::memcpy(&W[at + 2], &m, 2);
    }
  }
  return W;
}

// Set by --best: report the fastest run instead of the median (kernel tuning on a busy
// machine, where the fastest run is the one least disturbed).
bool reportBest = false;

double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
  double wall;  // seconds per run
  double cpu;   // CPU seconds per run over all threads, divided by the thread count: what
                // the run would take with the cores to itself (spinning waits included)
};

template <typename Fn>
Timing measure(int repeats, int threads, Fn&& fn) {
  fn();  // warm caches and page in buffers
  std::vector<double> walls, cpus;
  for (int r = 0; r < repeats; ++r) {
    const double c0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpus.push_back((processCpuSeconds() - c0) / threads);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  const size_t at = reportBest ? 0 : walls.size() / 2;
  return {walls[at], cpus[at]};
}

void printEncoder(const Shape& s, const char* type, int64_t N, const char* how, const Timing& tm,
                  double flops, double peak) {
  std::printf(
      "encoder %-5s %-5s %-4s M=%-4lld K=%-4lld N=%lld %-8s: %7.2f ms %6.1f GFLOP/s "
      "(%4.1f%% of peak) | cpu-time %7.2f ms %6.1f GFLOP/s (%4.1f%%)\n",
      s.model, s.what, type, (long long)s.M, (long long)s.K, (long long)N, how, tm.wall * 1e3,
      flops / tm.wall * 1e-9, 100.0 * flops / tm.wall * 1e-9 / peak, tm.cpu * 1e3,
      flops / tm.cpu * 1e-9, 100.0 * flops / tm.cpu * 1e-9 / peak);
}

struct Options {
  std::vector<Isa> isas;
  std::vector<TypeName> types;
  int threads = 2;
  int repeats = 5;
  bool blas = false;
  int64_t N = 1500;
  std::string models = "tiny,base,small,head";
  bool encoder = true, decoder = true;
};

bool listed(const std::string& list, const std::string& name) {
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

Options parse(int argc, char** argv) {
  Options o;
  std::string isa = "best", types = "f32,f16,q8_0,q5_0,q4_0";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--isa" && hasValue)
      isa = argv[++i];
    else if (a == "--types" && hasValue)
      types = argv[++i];
    else if (a == "--threads" && hasValue)
      o.threads = std::atoi(argv[++i]);
    else if (a == "--repeats" && hasValue)
      o.repeats = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rows" && hasValue)
      o.N = std::max(1, std::atoi(argv[++i]));
    else if (a == "--blas")
      o.blas = true;
    else if (a == "--best")
      reportBest = true;
    else if (a == "--models" && hasValue)
      o.models = argv[++i];
    else if (a == "--encoder-only")
      o.decoder = false;
    else if (a == "--decoder-only")
      o.encoder = false;
    else {
      std::fprintf(stderr,
                   "usage: kernels_bench [--isa best|all|avx512|avx2|scalar] "
                   "[--types f32,f16,q8_0,q5_0,q5_1,q4_0,q4_1|all] [--threads N] "
                   "[--repeats R] [--rows N] [--blas] [--models tiny,base,small,medium,large,head] "
                   "[--encoder-only|--decoder-only] [--best]\n");
      std::exit(2);
    }
  }
  for (Isa candidate : {Isa::Avx512, Isa::Avx2, Isa::Scalar}) {
    if (!isaSupported(candidate)) continue;
    if (isa == "all" || isa == isaName(candidate) || (isa == "best" && o.isas.empty()))
      o.isas.push_back(candidate);
  }
  for (const auto& t : kTypes)
    if (types == "all" || listed(types, t.name)) o.types.push_back(t);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  ThreadPool pool(o.threads);
  // The cores' peak (per second of CPU time the threads got), median or best of 5.
  std::vector<double> peaks;
  for (int r = 0; r < 5; ++r) peaks.push_back(measurePeakGflops(pool, 0.2));
  std::sort(peaks.begin(), peaks.end());
  const double peak = reportBest ? peaks.back() : peaks[2];
  std::printf("peak %s fma, %d threads: %.1f GFLOP/s\n", activeIsa(), o.threads, peak);

  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  int64_t widest = 0;  // the longest row of x or y over the shapes
  for (const Shape& s : kShapes) widest = std::max({widest, s.M, s.K});
  std::vector<float> x(size_t(o.N * widest));
  for (auto& v : x) v = gauss(rng);
  std::vector<float> y(size_t(o.N * widest));

  for (const auto& t : o.types) {
    for (const Shape& s : kShapes) {
      if (!o.encoder || !listed(o.models, s.model) || rowBytes(t.type, s.K) == 0) continue;
      const auto W = randomWeights(t.type, s.M, s.K, rng);
      const double flops = 2.0 * double(s.M) * double(s.K) * double(o.N);
      for (Isa isa : o.isas) {
        const Timing tm = measure(o.repeats, o.threads, [&] {
          matmulOn(isa, t.type, W.data(), s.M, s.K, x.data(), o.N, y.data(), pool);
        });
        printEncoder(s, t.name, o.N, isaName(isa), tm, flops, peak);
      }
#ifdef MURMELO_BENCH_OPENBLAS
      if (o.blas && t.type == WeightType::F32) {
        openblas_set_num_threads(o.threads);
        const auto* w = reinterpret_cast<const float*>(W.data());
        const Timing tm = measure(o.repeats, o.threads, [&] {
          cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(o.N), int(s.M), int(s.K), 1.0f,
                      x.data(), int(s.K), w, int(s.K), 0.0f, y.data(), int(s.M));
        });
        printEncoder(s, "f32", o.N, "openblas", tm, flops, peak);
      }
#endif
    }
  }

  // The decoder: one token at a time, so every weight byte is read once per product.
  for (const auto& t : o.types) {
    for (const auto& [model, width] : {std::pair{"tiny", 384}, {"base", 512}, {"small", 768}}) {
      if (!o.decoder || !listed(o.models, model)) continue;
      struct DecoderShape {
        const char* what;
        int64_t M, K;
      };
      const DecoderShape shapes[] = {{"attn", width, width},
                                     {"mlp.0", 4 * width, width},
                                     {"mlp.2", width, 4 * width},
                                     {"logits", 51865, width}};
      for (const auto& s : shapes) {
        const auto W = randomWeights(t.type, s.M, s.K, rng);
        for (Isa isa : o.isas) {
          const Timing tm = measure(o.repeats * 4, o.threads, [&] {
            matmulOn(isa, t.type, W.data(), s.M, s.K, x.data(), 1, y.data(), pool);
          });
          const double bytes = double(W.size());
          std::printf(
              "decoder %-5s %-6s %-4s M=%-5lld K=%-4lld N=1 %-6s: %8.1f us "
              "%6.1f GB/s | cpu-time %8.1f us %6.1f GB/s\n",
              model, s.what, t.name, (long long)s.M, (long long)s.K, isaName(isa), tm.wall * 1e6,
              bytes / tm.wall * 1e-9, tm.cpu * 1e6, bytes / tm.cpu * 1e-9);
        }
      }
    }
  }
  return 0;
}
