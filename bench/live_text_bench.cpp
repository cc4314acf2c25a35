// The words shown while the key is held, for one model over a set of dictations, played as
// the program hears them:
//   live_text_bench --model FILE --dictations DIR [--threads N] [--count N] [--tick-ms 500]
//                   [--key-up-ms 300] [--live-as-whole] [--cpu-clock] [--verbose]
// DIR holds WAVs and a manifest.tsv of file, text and word ends (bench/make_live_dictations.py).
// The clock is simulated and the engine real: the recording grows at the speed of speech, a
// live pass starts at each tick (every 500 ms) unless the last one is still running, takes as
// long as the engine really takes, and shows its words when it ends; the key goes up
// --key-up-ms after the audio ends, and a pass still running then is stopped (its abort is
// real, so the figure of how late it stops is measured). Each pass hears what the program's
// would: the recording so far behind the voice gate, with the live passes' settings
// (--live-as-whole: with the whole recording's, as the program had it first); the final
// transcription decodes the whole recording as a dictation does. Left out: the recorder's
// snapshot and the pass at a pause. On a shared machine a pass's wall time is mostly waiting:
// --cpu-clock takes its CPU time over the threads as its length, what it would take with
// the cores to itself.
//
// Figures, per model:
//   - word end to display: each word's end (manifest) to the end of the first pass that heard
//     past it (the engine's cost; for any model) and to the first line that shows the word
//     itself (a trained model's words);
//   - settled words the final transcription changes, and duplicated or dropped words at the
//     line's seams (a trained model's words): a duplicate is a word shown twice in a row
//     where the settled words meet a pass's new ones, which the pass said once; a drop a word
//     of the final text missing between the words of the last line;
//   - the passes' CPU time over the dictations' time (cores), and how late a pass running at
//     the key-up stops.
#include <time.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/LiveTranscript.h"
#include "engine/Engine.h"
#include "engine/SpeechTranscriber.h"
#include "platform/speech/LocalSpeechEngine.h"

using namespace murmelo;

namespace {

constexpr double sampleRate = 16000;

struct Options {
  std::string model;
  std::string dictations;
  int threads = 2;
  int count = 0;  // 0: every dictation in the manifest
  double tick = 0.5;
  double keyUpAfter = 0.3;
  bool liveAsWhole = false;
  bool cpuClock = false;
  bool verbose = false;
};

struct Dictation {
  std::string file;
  QStringList words;
  std::vector<double> ends;  // seconds from the start of the file
  std::vector<float> pcm;
  double seconds() const { return double(pcm.size()) / sampleRate; }
};

// One line the overlay showed: every word of the transcript, settled first.
struct Shown {
  double at = 0;
  double position = 0;
  QStringList words;
};

// What one dictation gave.
struct Run {
  std::vector<Shown> shown;
  QStringList settled;  // at the key-up
  QStringList final;
  double cpuSeconds = 0;
  double keyUp = 0;
  int passes = 0, skipped = 0;
  std::vector<double> passSeconds;
  std::optional<double> stopDelay;  // how late a pass running at the key-up stopped
  int seamDuplicates = 0;
};

// Totals over the dictations.
struct Figures {
  std::vector<double> costLatency, wordLatency, passSeconds, stopDelays;
  int words = 0, costShown = 0, wordShown = 0;
  int settled = 0, settledChanged = 0, settledChangedByPrefix = 0;
  int duplicates = 0, drops = 0, seamDuplicates = 0;
  double cpuSeconds = 0, dictationSeconds = 0;
  int passes = 0, skipped = 0;
};

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString comparable(const QString& word) {
  QString out;
  for (const QChar c : word) {
    if (!c.isPunct()) out.append(c.toCaseFolded());
  }
  return out;
}

bool same(const QString& a, const QString& b) {
  return comparable(a) == comparable(b);
}

// -- the manifest ----------------------------------------------------------------------------

std::vector<Dictation> readDictations(const Options& options) {
  std::ifstream manifest(options.dictations + "/manifest.tsv");
  if (!manifest) {
    std::fprintf(stderr, "no manifest.tsv in %s\n", options.dictations.c_str());
    std::exit(2);
  }
  std::vector<Dictation> out;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, text, ends;
    std::getline(fields, file, '\t');
    std::getline(fields, text, '\t');
    std::getline(fields, ends, '\t');
    Dictation d;
    d.file = file;
    d.words = LiveTranscript::words(QString::fromStdString(text));
    for (const QString& end : QString::fromStdString(ends).split(',', Qt::SkipEmptyParts))
      d.ends.push_back(end.toDouble());
    d.pcm = engine::readAudioFile(options.dictations + "/" + file);
    out.push_back(std::move(d));
    if (options.count > 0 && int(out.size()) == options.count) break;
  }
  return out;
}

// -- one dictation ---------------------------------------------------------------------------

DecodingOptions wholeOptions() {
  DecodingOptions options;  // a dictation's settings, with the beam of five it defaults to
  options.beamSize = 5;
  return options;
}

engine::DecodeOptions finalOptions() {
  return toEngineOptions(wholeOptions());
}

engine::DecodeOptions liveOptions(const Options& bench) {
  return toEngineOptions(bench.liveAsWhole ? wholeOptions() : wholeOptions().forLivePass());
}

QString transcribe(engine::SpeechTranscriber& transcriber, std::span<const float> samples,
                   const engine::DecodeOptions& options) {
  const std::optional<std::span<const float>> heard = heardSpeech(samples, true);
  if (!heard) return {};
  return QString::fromStdString(transcriber.transcribe(*heard, options).text());
}

// A pass the key-up interrupts: stopped once the key is up, `budget` seconds after it began.
void runInterruptedPass(engine::SpeechTranscriber& transcriber, std::span<const float> samples,
                        engine::DecodeOptions options, double budget, Run& run) {
  const auto began = std::chrono::steady_clock::now();
  options.abort = [&] { return seconds(std::chrono::steady_clock::now() - began) >= budget; };
  try {
    transcribe(transcriber, samples, options);
  } catch (const engine::EngineError&) {
    // the stop, as the program sees it
  }
  run.stopDelay = std::max(0.0, seconds(std::chrono::steady_clock::now() - began) - budget);
}

// Whether the line shows a word twice in a row where the settled words meet the pass's new
// ones, and the pass itself did not say it twice.
bool repeatedAtSeam(const QStringList& line, qsizetype seam, const QStringList& pass) {
  if (seam == 0 || seam >= line.size() || !same(line[seam - 1], line[seam])) return false;
  for (qsizetype i = 0; i + 1 < pass.size(); ++i) {
    if (same(pass[i], pass[i + 1]) && same(pass[i], line[seam])) return false;
  }
  return true;
}

Run playDictation(engine::SpeechTranscriber& transcriber, const Dictation& d,
                  const Options& options) {
  Run run;
  run.keyUp = d.seconds() + options.keyUpAfter;
  LiveTranscript transcript;
  const engine::DecodeOptions live = liveOptions(options);
  double engineFree = 0;
  for (double tick = options.tick; tick < run.keyUp; tick += options.tick) {
    if (tick < engineFree) {
      ++run.skipped;
      continue;
    }
    const double position = std::min(tick, d.seconds());
    const std::span<const float> samples(d.pcm.data(), size_t(position * sampleRate));
    const double cpuBefore = processCpuSeconds();
    const auto began = std::chrono::steady_clock::now();
    const QString text = transcribe(transcriber, samples, live);
    const double wall = seconds(std::chrono::steady_clock::now() - began);
    const double took =
        options.cpuClock ? (processCpuSeconds() - cpuBefore) / options.threads : wall;
    ++run.passes;
    run.passSeconds.push_back(took);
    engineFree = tick + took;
    if (engineFree >= run.keyUp) {
      // The program stops this pass at the key-up: it shows nothing and costs until then.
      run.cpuSeconds += (processCpuSeconds() - cpuBefore) * (run.keyUp - tick) / took;
      runInterruptedPass(transcriber, samples, live, (run.keyUp - tick) * wall / took, run);
      break;
    }
    run.cpuSeconds += processCpuSeconds() - cpuBefore;
    const qsizetype seam = transcript.settled().size();
    transcript.addPass(text, position);
    run.shown.push_back({engineFree, position, transcript.settled() + transcript.tentative()});
    if (repeatedAtSeam(run.shown.back().words, seam, LiveTranscript::words(text)))
      ++run.seamDuplicates;
  }
  run.settled = transcript.settled();
  run.final = LiveTranscript::words(transcribe(transcriber, d.pcm, finalOptions()));
  return run;
}

// -- word figures ----------------------------------------------------------------------------

// Word end to the end of the first shown pass that heard past it; the engine's cost alone.
void addCostLatency(const Dictation& d, const Run& run, Figures& f) {
  for (const double end : d.ends) {
    const auto shown =
        std::ranges::find_if(run.shown, [&](const Shown& s) { return s.position >= end; });
    if (shown == run.shown.end()) continue;
    ++f.costShown;
    f.costLatency.push_back(shown->at - end);
  }
}

// Word end to the first line with that word in its place.
void addWordLatency(const Dictation& d, const Run& run, Figures& f) {
  for (qsizetype i = 0; i < d.words.size() && i < qsizetype(d.ends.size()); ++i) {
    const auto shown = std::ranges::find_if(run.shown, [&](const Shown& s) {
      return i < s.words.size() && same(s.words[i], d.words[i]);
    });
    if (shown == run.shown.end()) continue;
    ++f.wordShown;
    f.wordLatency.push_back(shown->at - d.ends[size_t(i)]);
  }
}

enum class Edit { same, changed, extra, missing };

// The edits that turn `shown` into `final`, in order: an extra word is one shown that the
// final text lacks, a missing word one the final text has in between shown words.
std::vector<Edit> alignment(const QStringList& shown, const QStringList& final) {
  const qsizetype n = shown.size(), m = final.size();
  std::vector<std::vector<int>> cost(size_t(n + 1), std::vector<int>(size_t(m + 1)));
  for (qsizetype i = 0; i <= n; ++i) cost[size_t(i)][0] = int(i);
  for (qsizetype j = 0; j <= m; ++j) cost[0][size_t(j)] = int(j);
  for (qsizetype i = 1; i <= n; ++i) {
    for (qsizetype j = 1; j <= m; ++j) {
      const int diagonal =
          cost[size_t(i - 1)][size_t(j - 1)] + (same(shown[i - 1], final[j - 1]) ? 0 : 1);
      cost[size_t(i)][size_t(j)] = std::min(
          {diagonal, cost[size_t(i - 1)][size_t(j)] + 1, cost[size_t(i)][size_t(j - 1)] + 1});
    }
  }
  std::vector<Edit> edits;
  qsizetype i = n, j = m;
  while (i > 0 || j > 0) {
    const int here = cost[size_t(i)][size_t(j)];
    if (i > 0 && j > 0 &&
        here == cost[size_t(i - 1)][size_t(j - 1)] + (same(shown[i - 1], final[j - 1]) ? 0 : 1)) {
      edits.push_back(same(shown[i - 1], final[j - 1]) ? Edit::same : Edit::changed);
      --i, --j;
    } else if (i > 0 && here == cost[size_t(i - 1)][size_t(j)] + 1) {
      edits.push_back(Edit::extra);
      --i;
    } else {
      edits.push_back(Edit::missing);
      --j;
    }
  }
  std::ranges::reverse(edits);
  return edits;
}

// Settled words the final text does not keep: changed or left out.
void addSettledChanges(const Run& run, Figures& f) {
  f.settled += int(run.settled.size());
  for (const Edit e : alignment(run.settled, run.final)) {
    if (e == Edit::changed || e == Edit::extra) ++f.settledChanged;
  }
  LiveTranscript asShown;  // the program's own count, which stops at the first difference
  asShown.addPass(run.settled.join(' '), 0);
  asShown.addPass(run.settled.join(' '), 0);  // a second pass that agrees settles the words
  f.settledChangedByPrefix += asShown.settledRevisedBy(run.final.join(' '));
}

// The last line against the final text: a word shown twice in a row where the final text
// has it once (from the seam or from the pass itself), and a word of the final text missing
// between shown words (a drop at a seam or a word the passes never heard).
void addSeams(const Run& run, Figures& f) {
  if (run.shown.empty()) return;
  const QStringList& line = run.shown.back().words;
  const std::vector<Edit> edits = alignment(line, run.final);
  qsizetype at = 0;  // index into line
  int matchedShown = 0;
  const int lastMatched =
      int(std::ranges::count_if(edits, [](Edit e) { return e != Edit::missing; }));
  for (const Edit e : edits) {
    if (e == Edit::extra) {
      const bool repeated = (at > 0 && same(line[at - 1], line[at])) ||
                            (at + 1 < line.size() && same(line[at + 1], line[at]));
      if (repeated) ++f.duplicates;
    }
    if (e == Edit::missing && matchedShown > 0 && matchedShown < lastMatched) ++f.drops;
    if (e != Edit::missing) ++at, ++matchedShown;
  }
}

void add(const Dictation& d, const Run& run, Figures& f) {
  f.words += int(d.ends.size());
  addCostLatency(d, run, f);
  addWordLatency(d, run, f);
  addSettledChanges(run, f);
  addSeams(run, f);
  f.seamDuplicates += run.seamDuplicates;
  f.cpuSeconds += run.cpuSeconds;
  f.dictationSeconds += run.keyUp;
  f.passes += run.passes;
  f.skipped += run.skipped;
  f.passSeconds.insert(f.passSeconds.end(), run.passSeconds.begin(), run.passSeconds.end());
  if (run.stopDelay) f.stopDelays.push_back(*run.stopDelay);
}

// -- the report ------------------------------------------------------------------------------

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::ranges::sort(v);
  const double at = p * double(v.size() - 1);
  const size_t lo = size_t(std::floor(at)), hi = size_t(std::ceil(at));
  return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

void printLatency(const char* name, const std::vector<double>& v, int shown, int words) {
  std::printf("  %-34s median %6.0f ms   p90 %6.0f ms   (%d of %d words shown live)\n", name,
              percentile(v, 0.5) * 1000, percentile(v, 0.9) * 1000, shown, words);
}

void printRun(const Dictation& d, const Run& run) {
  std::printf("%s  [%s]\n", d.file.c_str(), qPrintable(d.words.join(' ')));
  for (const Shown& s : run.shown) {
    std::printf("    %5.0f ms  audio to %5.0f ms: %s\n", s.at * 1000, s.position * 1000,
                qPrintable(s.words.join(' ')));
  }
  std::printf("    settled [%s]  final [%s]\n", qPrintable(run.settled.join(' ')),
              qPrintable(run.final.join(' ')));
}

void printFigures(const Options& o, const Figures& f, engine::SpeechTranscriber& transcriber,
                  int dictations) {
  std::printf(
      "%s (%s), %d threads, %d dictations, %.0f s of audio; live passes with %s "
      "settings; %s\n",
      transcriber.label().c_str(), engine::familyName(transcriber.family()), o.threads, dictations,
      f.dictationSeconds, o.liveAsWhole ? "the whole recording's" : "live",
      o.cpuClock ? "passes last their CPU time over the threads" : "wall clock");
  printLatency("word end to a pass past it", f.costLatency, f.costShown, f.words);
  printLatency("word end to the word shown", f.wordLatency, f.wordShown, f.words);
  std::printf("  %-34s median %6.0f ms   p90 %6.0f ms   (%d passes, %d ticks skipped)\n",
              "live pass", percentile(f.passSeconds, 0.5) * 1000,
              percentile(f.passSeconds, 0.9) * 1000, f.passes, f.skipped);
  std::printf("  %-34s %.1f %% (%d of %d; %d by the program's prefix count)\n",
              "settled words the final changes",
              f.settled ? 100.0 * f.settledChanged / f.settled : 0.0, f.settledChanged, f.settled,
              f.settledChangedByPrefix);
  std::printf("  %-34s %d duplicated, %d dropped\n", "seams", f.seamDuplicates, f.drops);
  std::printf("  %-34s %d (a pass's own repeat at the cut)\n",
              "last line: a word twice, final once", f.duplicates);
  std::printf("  %-34s %.2f cores\n", "CPU while dictating (passes)",
              f.cpuSeconds / f.dictationSeconds);
  std::printf("  %-34s median %.0f ms   worst %.0f ms   (%zu passes stopped)\n",
              "a pass stops after the key-up", percentile(f.stopDelays, 0.5) * 1000,
              f.stopDelays.empty() ? NAN : *std::ranges::max_element(f.stopDelays) * 1000,
              f.stopDelays.size());
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("  (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--model")
      o.model = value();
    else if (a == "--dictations")
      o.dictations = value();
    else if (a == "--threads")
      o.threads = std::stoi(value());
    else if (a == "--count")
      o.count = std::stoi(value());
    else if (a == "--tick-ms")
      o.tick = std::stod(value()) / 1000;
    else if (a == "--key-up-ms")
      o.keyUpAfter = std::stod(value()) / 1000;
    else if (a == "--live-as-whole")
      o.liveAsWhole = true;
    else if (a == "--cpu-clock")
      o.cpuClock = true;
    else if (a == "--verbose")
      o.verbose = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      std::exit(2);
    }
  }
  if (o.model.empty() || o.dictations.empty()) {
    std::fprintf(stderr, "usage: live_text_bench --model FILE --dictations DIR [options]\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const std::vector<Dictation> dictations = readDictations(options);
  auto transcriber = engine::SpeechTranscriber::open(options.model, options.threads);
  transcriber->prewarm();
  Figures figures;
  for (const Dictation& d : dictations) {
    const Run run = playDictation(*transcriber, d, options);
    if (options.verbose) printRun(d, run);
    add(d, run, figures);
  }
  printFigures(options, figures, *transcriber, int(dictations.size()));
}
