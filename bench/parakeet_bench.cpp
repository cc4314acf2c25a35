// Prints the Parakeet engine's speed, and transcribe.cpp's beside it, one line per model:
//   parakeet_bench [--shapes 110m,0.6b-v2] [--wtypes f16,q8_0] [--models DIR] [--wav FILE]
//                  [--threads N] [--repeats R] [--reference-bench PATH] [--compare [WAV,...]]
//                  [--trained [MANIFEST]]
// Random-weight models of each shape are made with scripts/model/make_random_parakeet.py into
// DIR (kept between runs). The audio is --wav, or else the test fixtures' speech joined into
// 11 s (written into DIR, so that the other engine reads the same file). Each line gives our
// wall time per transcription (the median of R after a warm-up) and its parts (features,
// encoder, decoder), the peak resident memory over the model file's size (in a fresh
// process), and with --reference-bench (transcribe.cpp's tools/transcribe-bench, built for
// the CPU) its mean wall time for the same file, audio and threads, our time as a fraction
// of it, and whether the greedy tokens agree. Same threads, same audio, same model file;
// neither figure includes loading the model. Every time is given twice: wall time, and CPU
// time per thread (what the cores deliver when other programs share the machine; for
// transcribe.cpp, the difference between a run of R + 1 transcriptions and a run of one).
// With --compare, each model's greedy tokens on each WAV (by default three of the test
// fixtures' recordings) against transcribe.cpp's and against the float64 numpy reference
// (scripts/model/parakeet_reference.py): "equal", or the first token where they part.
// With --trained, the trained test model (tests/fixtures/models/tiny-words-tdt.gguf) on every
// WAV of the fixtures' manifest (or of another file of that form: WAV path relative to it, tab,
// expected words): the words expected, ours and transcribe.cpp's, and on how many recordings
// both engines give the same words.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/ParakeetTranscriber.h"
#include "engine/kernels/Kernels.h"

namespace fs = std::filesystem;
using namespace murmelo::engine;

namespace {

struct Options {
  std::vector<std::string> shapes{"110m", "0.6b-v2"};
  std::vector<std::string> wtypes{"f16", "q8_0"};
  std::string models = "bench-models";
  std::string wav;
  int threads = 2;
  int repeats = 5;
  std::string referenceBench;
  bool compare = false;
  bool trained = false;
  std::string trainedManifest;  // default: the fixtures' speech
  std::vector<std::string> compareWavs;
};

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--trained") {
      o.trained = true;
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
        o.trainedManifest = argv[++i];
      continue;
    }
    if (a == "--compare") {
      o.compare = true;
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
        o.compareWavs = split(argv[++i]);
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--shapes") {
      o.shapes = split(v);
    } else if (a == "--wtypes") {
      o.wtypes = split(v);
    } else if (a == "--models") {
      o.models = v;
    } else if (a == "--wav") {
      o.wav = v;
    } else if (a == "--threads") {
      o.threads = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--repeats") {
      o.repeats = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--reference-bench") {
      o.referenceBench = v;
    } else {
      return false;
    }
  }
  return true;
}

void writeWav16(const fs::path& path, const std::vector<float>& pcm) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float v : pcm) {
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
    out.write(reinterpret_cast<const char*>(&s), 2);
  }
}

// The fixtures' speech, over and over, cut at 11 s.
fs::path elevenSeconds(const fs::path& dir) {
  const fs::path path = dir / "speech-11s.wav";
  if (fs::exists(path)) return path;
  std::vector<fs::path> clips;
  for (const auto& e :
       fs::directory_iterator(fs::path(MURMELO_SOURCE_DIR) / "tests/fixtures/speech"))
    if (e.path().extension() == ".wav" && e.path().stem() != "silence") clips.push_back(e.path());
  std::sort(clips.begin(), clips.end());
  std::vector<float> pcm;
  while (pcm.size() < 11 * 16000)
    for (const fs::path& c : clips) {
      const std::vector<float> clip = readAudioFile(c.string());
      pcm.insert(pcm.end(), clip.begin(), clip.end());
    }
  pcm.resize(11 * 16000);
  writeWav16(path, pcm);
  return path;
}

fs::path modelFile(const Options& o, const std::string& shape, const std::string& wtype) {
  const fs::path path = fs::path(o.models) / ("parakeet-" + shape + "-" + wtype + ".gguf");
  if (fs::exists(path)) return path;
  const std::string command = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                              "/scripts/model/make_random_parakeet.py --shape " + shape +
                              " --wtype " + wtype + " --seed 1 " + path.string();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "parakeet_bench: cannot make %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Peak resident memory of a fresh process that loads the model and transcribes once, in MB.
double peakMb(const fs::path& model, const std::vector<float>& pcm, int threads) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    {
      ParakeetTranscriber t(ParakeetModel::load(model.string()), threads);
      t.transcribe(pcm);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double mb = u.ru_maxrss / 1024.0;
    (void)!write(fds[1], &mb, sizeof mb);
    _exit(0);
  }
  close(fds[1]);
  double mb = -1;
  if (read(fds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return mb;
}

struct Reference {
  bool ran = false;
  double wallMs = 0, cpuMs = 0;
  std::vector<int32_t> tokens;
};

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// transcribe.cpp's bench on the same model, audio and threads: one warm-up, then `iters`
// runs; returns the bench's JSON and adds the process's CPU seconds to `cpu`.
std::string referenceRun(const Options& o, const fs::path& model, const fs::path& wav, int iters,
                         double& cpu, int warmup = 1) {
  const fs::path json = fs::path(o.models) / "reference.json";
  fs::remove(json);
  const std::string command = o.referenceBench + " --model " + model.string() + " --sample " +
                              wav.string() + " --threads " + std::to_string(o.threads) +
                              " --iters " + std::to_string(iters) + " --warmup " +
                              std::to_string(warmup) + " --backend cpu --quiet --json-out " +
                              json.string() + " > /dev/null 2>&1";
  const double before = cpuSeconds(RUSAGE_CHILDREN);
  if (std::system(command.c_str()) != 0) return {};
  cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
  std::stringstream text;
  text << std::ifstream(json).rdbuf();
  return text.str();
}

Reference runReference(const Options& o, const fs::path& model, const fs::path& wav) {
  Reference r;
  if (o.referenceBench.empty()) return r;
  double many = 0, one = 0;
  const std::string s = referenceRun(o, model, wav, o.repeats + 1, many);
  if (referenceRun(o, model, wav, 1, one).empty() || s.empty()) return r;
  std::smatch m;
  if (!std::regex_search(
          s, m, std::regex(R"x("wall_ms": \{"min": [0-9.]+, "max": [0-9.]+, "mean": ([0-9.]+))x")))
    return r;
  r.wallMs = std::stod(m[1]);
  r.cpuMs = 1000.0 * (many - one) / o.repeats / o.threads;
  if (std::regex_search(s, m, std::regex(R"x("token_ids_csv": "([0-9,]*)")x")))
    for (const std::string& id : split(m[1])) r.tokens.push_back(std::stoi(id));
  r.ran = true;
  return r;
}

std::string agreement(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  if (a == b) return "equal";
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  return "part at #" + std::to_string(first);
}

// Greedy tokens of the three engines on each WAV.
void compareOn(const Options& o, const fs::path& model, ParakeetTranscriber& ours) {
  std::vector<std::string> wavs = o.compareWavs;
  if (wavs.empty())
    for (const char* name : {"seen-01.wav", "seen-02.wav", "unseen-07.wav"})
      wavs.push_back((fs::path(MURMELO_SOURCE_DIR) / "tests/fixtures/speech" / name).string());
  for (const std::string& wav : wavs) {
    ours.transcribe(readAudioFile(wav));
    std::vector<int32_t> mine, theirs, f64;
    for (const ParakeetToken& t : ours.tokens()) mine.push_back(t.id);
    const fs::path refDir = fs::path(o.models) / "reference-f64";
    const std::string command = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                                "/scripts/model/parakeet_reference.py --model " + model.string() +
                                " --wav " + wav + " --out " + refDir.string() + " > /dev/null 2>&1";
    const bool haveF64 = std::system(command.c_str()) == 0;
    if (haveF64) {
      std::ifstream in(refDir / "tokens.txt");
      for (int32_t id, frame, duration; in >> id >> frame >> duration;) f64.push_back(id);
    }
    std::printf("    %-14s %3zu tokens", fs::path(wav).filename().c_str(), mine.size());
    if (!o.referenceBench.empty()) {
      double cpu = 0;
      const std::string json = referenceRun(o, model, wav, 1, cpu, 0);
      std::smatch m;
      if (std::regex_search(json, m, std::regex(R"x("token_ids_csv": "([0-9,]*)")x")))
        for (const std::string& id : split(m[1])) theirs.push_back(std::stoi(id));
      std::printf(" | ours and transcribe.cpp %s",
                  json.empty() ? "(failed)" : agreement(mine, theirs).c_str());
    }
    if (haveF64) {
      std::printf(" | ours and float64 %s", agreement(mine, f64).c_str());
      if (!o.referenceBench.empty())
        std::printf(" | transcribe.cpp and float64 %s", agreement(theirs, f64).c_str());
    }
    std::printf("\n");
  }
}

std::string compareTokens(const std::vector<int32_t>& ours, const std::vector<int32_t>& theirs) {
  if (ours == theirs) return "tokens equal (" + std::to_string(ours.size()) + ")";
  size_t first = 0;
  while (first < ours.size() && first < theirs.size() && ours[first] == theirs[first]) ++first;
  return "tokens differ from #" + std::to_string(first) + " (ours " + std::to_string(ours.size()) +
         ", theirs " + std::to_string(theirs.size()) + ")";
}

// Lower case words without punctuation, single spaces.
std::string plainWords(const std::string& text) {
  std::string out;
  bool space = true;
  for (char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      if (space && !out.empty()) out += ' ';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      space = false;
    } else {
      space = true;
    }
  }
  return out;
}

// The trained test model's words on the fixtures' recordings, ours against transcribe.cpp's.
void trainedWords(const Options& o) {
  const fs::path fixtures = fs::path(MURMELO_SOURCE_DIR) / "tests/fixtures";
  const fs::path model = fixtures / "models/tiny-words-tdt.gguf";
  const auto m = ParakeetModel::load(model.string());
  ParakeetTranscriber ours(m, o.threads);
  const fs::path list =
      o.trainedManifest.empty() ? fixtures / "speech/manifest.tsv" : fs::path(o.trainedManifest);
  std::ifstream manifest(list);
  int clips = 0, same = 0, right = 0;
  std::printf("trained test model %s, %d threads\n", model.filename().c_str(), o.threads);
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string file, expected;
    std::getline(fields, file, '\t');
    std::getline(fields, expected, '\t');
    if (file == "file") continue;  // a header row
    const fs::path wav = list.parent_path() / file;
    const std::string mine = plainWords(ours.transcribe(readAudioFile(wav.string())).text());
    ++clips;
    right += mine == expected;
    std::printf("  %-14s expected \"%s\" | ours \"%s\"", file.c_str(), expected.c_str(),
                mine.c_str());
    if (!o.referenceBench.empty()) {
      double cpu = 0;
      const std::string json = referenceRun(o, model, wav, 1, cpu, 0);
      std::vector<int32_t> ids;
      std::smatch match;
      if (std::regex_search(json, match, std::regex(R"x("token_ids_csv": "([0-9,]*)")x")))
        for (const std::string& id : split(match[1])) ids.push_back(std::stoi(id));
      const std::string theirs = plainWords(m->decode(ids));
      same += !json.empty() && theirs == mine;
      std::printf(" | transcribe.cpp %s",
                  json.empty() ? "(failed)" : ("\"" + theirs + "\"").c_str());
    }
    std::printf("\n");
  }
  std::printf("ours as expected on %d of %d recordings", right, clips);
  if (!o.referenceBench.empty())
    std::printf("; words of ours and transcribe.cpp equal on %d of %d", same, clips);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: parakeet_bench [--shapes 110m,0.6b-v2,0.6b-v3] [--wtypes f16,q8_0] [--models DIR] "
        "[--wav FILE] [--threads N] [--repeats R] [--reference-bench PATH] [--compare [WAV,...]] "
        "[--trained [MANIFEST]]\n");
    return 2;
  }
  fs::create_directories(o.models);
  if (o.trained) {
    trainedWords(o);
    return 0;
  }
  const fs::path wav = o.wav.empty() ? elevenSeconds(o.models) : fs::path(o.wav);
  const std::vector<float> pcm = readAudioFile(wav.string());
  std::printf("parakeet_bench: %.2f s of audio, %d threads, %s kernels, median of %d\n",
              pcm.size() / 16000.0, o.threads, kernels::activeIsa(), o.repeats);
  for (const std::string& shape : o.shapes) {
    for (const std::string& wtype : o.wtypes) {
      const fs::path model = modelFile(o, shape, wtype);
      const double fileMb = fs::file_size(model) / (1024.0 * 1024.0);
      const double peak = peakMb(model, pcm, o.threads);

      ParakeetTranscriber t(ParakeetModel::load(model.string()), o.threads);
      t.prewarm();
      t.transcribe(pcm);
      std::vector<double> total, mel, encode, decode;
      const double cpuBefore = cpuSeconds(RUSAGE_SELF);
      for (int i = 0; i < o.repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Result r = t.transcribe(pcm);
        total.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        mel.push_back(r.timings.melMs);
        encode.push_back(r.timings.encodeMs);
        decode.push_back(r.timings.decodeMs);
      }
      const double cpuMs = 1000.0 * (cpuSeconds(RUSAGE_SELF) - cpuBefore) / o.repeats / o.threads;
      std::vector<int32_t> ours;
      for (const ParakeetToken& tok : t.tokens()) ours.push_back(tok.id);
      const double ms = median(total);
      std::printf(
          "%-8s %-5s ours %7.1f ms, cpu %6.1f ms (features %.1f, encoder %.1f, decoder %.1f) | "
          "peak "
          "%.0f MB over the %.0f MB file",
          shape.c_str(), wtype.c_str(), ms, cpuMs, median(mel), median(encode), median(decode),
          peak - fileMb, fileMb);
      const Reference ref = runReference(o, model, wav);
      if (ref.ran) {
        std::printf(
            " | transcribe.cpp %7.1f ms, cpu %6.1f ms | ours/theirs %.2f wall, %.2f cpu | %s",
            ref.wallMs, ref.cpuMs, ms / ref.wallMs, cpuMs / ref.cpuMs,
            compareTokens(ours, ref.tokens).c_str());
      } else if (!o.referenceBench.empty()) {
        std::printf(" | transcribe.cpp failed");
      }
      std::printf("\n");
      if (o.compare) compareOn(o, model, t);
      std::fflush(stdout);
    }
  }
  return 0;
}
