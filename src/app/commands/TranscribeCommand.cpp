/*
 * Transcribes one WAV file from the command line with the same decoding settings a dictation uses.
 * Arguments are parsed into TranscribeArgs, and without --model the installed model of the
 * configured variant is looked up. The audio passes through the voice gate, and only heard speech
 * reaches the transcriber. The result is printed as plain text or, with --json, as an indented
 * object with segments, words, timings and model details. Exit status is 2 for bad arguments and 1
 * for a missing model or any thrown error.
 */
#include "app/commands/Command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/Engine.h"
#include "engine/SpeechTranscriber.h"
#include "platform/speech/LocalSpeechEngine.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

namespace murmelo {
namespace {

// Parsed options. voiceGate starts on, and a beam size of 0 is accepted here and raised to 1
// before decoding.
struct TranscribeArgs {
  QString model;
  QString wav;
  int threads = 0;
  QString language;
  float temperature = 0;
  bool json = false;
  bool encodeOnlyNeeded = false;
  bool voiceGate = true;
  int beamSize = 1;
};

// Fills `out` from the arguments; false on anything it does not understand.
bool parseArgs(const QStringList& args, TranscribeArgs& out) {
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Returns the word after the option and advances i past it, so the loop does not read that
    // word again as the file name. It returns empty when the option is last, which makes parsing
    // fail.
    auto value = [&]() -> std::optional<QString> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    bool ok = true;
    if (a == "--json") {
      out.json = true;
    } else if (a == "--encode-only-needed") {
      out.encodeOnlyNeeded = true;
    } else if (a == "--no-voice-gate") {
      out.voiceGate = false;
    } else if (a == "--model" || a == "--language") {
      auto v = value();
      if (!v) return false;
      (a == "--model" ? out.model : out.language) = *v;
    } else if (a == "--threads" || a == "--beam-size") {
      auto v = value();
      if (!v) return false;
      const int n = v->toInt(&ok);
      // Both counts must be whole numbers from 0 to 256, so '--threads 300' or '--beam-size x'
      // rejects the whole command line.
      if (!ok || n < 0 || n > 256) return false;
      (a == "--threads" ? out.threads : out.beamSize) = n;
    } else if (a == "--temperature") {
      auto v = value();
      if (!v) return false;
      out.temperature = v->toFloat(&ok);
      if (!ok || out.temperature < 0 || out.temperature > 1) return false;
    } else if (a.startsWith("--") || !out.wav.isEmpty()) {
      return false;
    } else {
      out.wav = a;
    }
  }
  // A file name is required; options alone are a usage error.
  return !out.wav.isEmpty();
}

QJsonObject toJson(const engine::Result& r, const engine::SpeechTranscriber& model) {
  QJsonArray segments;
  for (const engine::Segment& s : r.segments) {
    segments.append(
        QJsonObject{{"start", s.start}, {"end", s.end}, {"text", QString::fromStdString(s.text)}});
  }
  QJsonArray words;
  for (const engine::Word& w : r.words) {
    words.append(
        QJsonObject{{"start", w.start}, {"end", w.end}, {"text", QString::fromStdString(w.text)}});
  }
  const engine::Timings& t = r.timings;
  QJsonObject out{
      {"text", QString::fromStdString(r.text())},
      {"segments", segments},
      {"language", QString::fromStdString(r.language)},
      {"timings", QJsonObject{{"load", t.loadMs},
                              {"mel", t.melMs},
                              {"encode", t.encodeMs},
                              {"decode", t.decodeMs},
                              {"total", t.totalMs}}},
      {"decodedTokens", r.decodedTokens},
      {"family", engine::familyName(model.family())},
      {"model", QString::fromStdString(model.label())},
  };
  // Parakeet models time every word; Whisper results have segments only.
  if (!words.isEmpty()) out.insert("words", words);
  return out;
}

}  // namespace

int runTranscribeCommand(const QStringList& args) {
  TranscribeArgs a;
  if (!parseArgs(args, a)) {
    std::fprintf(
        stderr,
        "usage: murmelo transcribe [--model FILE] [--threads N] [--language CODE] "
        "[--temperature T] [--json] [--beam-size N] [--encode-only-needed] [--no-voice-gate] "
        "FILE.wav\n");
    return 2;
  }
  if (a.model.isEmpty()) {
    // Without --model, the configured variant as installed by `murmelo models download`.
    const QString variant = Preferences(Preferences::defaultFilePath()).string(keys::modelVariant);
    a.model = ModelStore::standard().installedModelPath(variant);
    if (a.model.isEmpty()) {
      std::fprintf(stderr,
                   "murmelo: the model %s is not installed (murmelo models download %s, or give "
                   "--model FILE)\n",
                   qPrintable(variant), qPrintable(variant));
      return 1;
    }
  }
  try {
    // Either family: a ggml Whisper file or a GGUF Parakeet file.
    auto transcriber = engine::SpeechTranscriber::open(a.model.toStdString(), a.threads);
    const std::vector<float> pcm = engine::readAudioFile(a.wav.toStdString());
    // The program's own settings, so that this command decodes as a dictation does.
    DecodingOptions decoding = TranscriptionService::decodingOptions(
        a.language.isEmpty() ? std::nullopt : std::optional<QString>(a.language), a.temperature);
    // A beam size of 0 given on the command line becomes 1 here.
    decoding.beamSize = std::max(1, a.beamSize);
    decoding.voiceGate = a.voiceGate;
    engine::DecodeOptions options = toEngineOptions(decoding);
    options.encodeOnlyNeeded = a.encodeOnlyNeeded;
    engine::Result result;
    // When the gate finds no speech, no decoding runs. The result keeps empty text and segments,
    // the language of the options for a multilingual model or "en" otherwise, and only the load
    // time.
    if (const auto heard = heardSpeech(pcm, decoding.voiceGate)) {
      result = transcriber->transcribe(*heard, options);
    } else {
      result.language = transcriber->isMultilingual() ? options.language : "en";
      result.timings.loadMs = transcriber->loadMs();
    }
    if (a.json) {
      std::printf(
          "%s",
          QJsonDocument(toJson(result, *transcriber)).toJson(QJsonDocument::Indented).constData());
    } else {
      std::printf("%s\n", result.text().c_str());
    }
    return 0;
  } catch (const engine::EngineError& e) {
    std::fprintf(stderr, "murmelo: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "murmelo: transcription failed: %s\n", e.what());
    return 1;
  }
}

}  // namespace murmelo
