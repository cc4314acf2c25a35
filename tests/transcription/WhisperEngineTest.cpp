// The service and the speech engine together: the real loader, the trained tiny model of
// tests/fixtures and its held-out recordings.
#include "platform/speech/SpeechEngines.h"
#include "platform/speech/VoiceGate.h"
#include "transcription/TranscriptionService.h"

#include "core/Preferences.h"
#include "engine/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace murmelo;

namespace {

const QString fixtures = QStringLiteral(MURMELO_SOURCE_DIR "/tests/fixtures");
constexpr ModelVariant variants[] = {{"openai_whisper-tiny.en", "ggml-tiny.en.bin", 0, ""}};

struct Recording {
  QString file;
  QString text;
};

// The recordings the model is known to get exactly right.
std::vector<Recording> exactRecordings() {
  QFile manifest(fixtures + "/speech/manifest.tsv");
  std::vector<Recording> rows;
  if (!manifest.open(QIODevice::ReadOnly)) return rows;
  for (const QByteArray& line : manifest.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (line.startsWith('#') || fields.size() < 3 || fields[2] != "exact") continue;
    rows.push_back({fixtures + "/speech/" + fields[0], QString::fromUtf8(fields[1])});
  }
  return rows;
}

constexpr int kRate = 16000;

enum class Noise { hum, pink, brown };

// Steady noise of one colour at an RMS level of 1: mains hum with its first harmonic, pink
// noise (Kellet's filter over white noise) and brown noise (leaky integration) as a fan makes.
std::vector<float> noise(Noise kind, size_t count, uint32_t seed = 5) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> out(count);
  double b[7] = {};
  for (size_t i = 0; i < count; ++i) {
    const double w = white(rng);
    if (kind == Noise::hum) {
      const double t = double(i) / kRate;
      out[i] =
          std::sin(2 * std::numbers::pi * 300 * t) + 0.3 * std::sin(2 * std::numbers::pi * 600 * t);
    } else if (kind == Noise::pink) {
      b[0] = 0.99886 * b[0] + w * 0.0555179;
      b[1] = 0.99332 * b[1] + w * 0.0750759;
      b[2] = 0.96900 * b[2] + w * 0.1538520;
      b[3] = 0.86650 * b[3] + w * 0.3104856;
      b[4] = 0.55000 * b[4] + w * 0.5329522;
      b[5] = -0.7616 * b[5] - w * 0.0168980;
      out[i] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
      b[6] = w * 0.115926;
    } else {
      b[0] = 0.995 * b[0] + w;
      out[i] = b[0];
    }
  }
  double power = 0;
  for (double v : out) power += v * v;
  const double scale = 1.0 / std::sqrt(power / double(count));
  std::vector<float> unit(count);
  for (size_t i = 0; i < count; ++i) unit[i] = float(out[i] * scale);
  return unit;
}

enum class Knock { keys, mouse, table };

// A damped sinusoid of `hz`, decaying with time constant `tau` seconds, added at `at`.
void addRing(std::vector<double>& out, size_t at, double hz, double tau, double amplitude) {
  const size_t length = std::min(out.size() - std::min(at, out.size()), size_t(8 * tau * kRate));
  for (size_t i = 0; i < length; ++i) {
    const double t = double(i) / kRate;
    out[at + i] += amplitude * std::exp(-t / tau) * std::sin(2 * std::numbers::pi * hz * t);
  }
}

// A burst of white noise decaying with time constant `tau`, added at `at`.
void addBurst(std::vector<double>& out, size_t at, double tau, double amplitude,
              std::mt19937& rng) {
  std::normal_distribution<double> white(0.0, 1.0);
  const size_t length = std::min(out.size() - std::min(at, out.size()), size_t(8 * tau * kRate));
  for (size_t i = 0; i < length; ++i) {
    out[at + i] += amplitude * std::exp(-double(i) / kRate / tau) * white(rng);
  }
}

// The noise of a desk while the key is held, peaking at 1: typing (each key a press and a
// release click), mouse clicks (some double) or fingers drumming on the table (a low thump
// with a knock). Irregular timing, varied strength, as a hand makes them.
std::vector<float> knocks(Knock kind, size_t count, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> out(count);
  size_t at = size_t(0.1 * kRate);
  while (at < count) {
    const double strength = 0.4 + 0.6 * unit(rng);
    if (kind == Knock::keys) {
      for (size_t click : {at, at + size_t((0.06 + 0.06 * unit(rng)) * kRate)}) {
        addBurst(out, click, 0.002, strength, rng);
        addRing(out, click, 2500 + 1500 * unit(rng), 0.004, 0.7 * strength);
        addRing(out, click, 350 + 200 * unit(rng), 0.006, 0.3 * strength);
      }
      at += size_t((0.09 + 0.22 * unit(rng)) * kRate);
    } else if (kind == Knock::mouse) {
      const int clicks = unit(rng) < 0.4 ? 2 : 1;
      for (int c = 0; c < clicks; ++c) {
        const size_t press = at + size_t(c * 0.15 * kRate);
        for (size_t click : {press, press + size_t((0.05 + 0.05 * unit(rng)) * kRate)}) {
          addRing(out, click, 5000 + 1500 * unit(rng), 0.0015, strength);
          addBurst(out, click, 0.001, 0.5 * strength, rng);
        }
      }
      at += size_t((0.4 + 0.8 * unit(rng)) * kRate);
    } else {
      addRing(out, at, 90 + 60 * unit(rng), 0.03, strength);
      addRing(out, at, 700 + 400 * unit(rng), 0.008, 0.5 * strength);
      addBurst(out, at, 0.003, 0.3 * strength, rng);
      at += size_t((0.12 + 0.4 * unit(rng)) * kRate);
    }
  }
  double peak = 1e-9;
  for (double v : out) peak = std::max(peak, std::abs(v));
  std::vector<float> scaled(count);
  for (size_t i = 0; i < count; ++i) scaled[i] = float(out[i] / peak);
  return scaled;
}

// The RMS level of the audible part of a recording (its 10 ms frames within 30 dB of the
// loudest), so that leading silence does not count as quiet speech.
double speechRms(const std::vector<float>& samples) {
  std::vector<double> energies;
  for (size_t at = 0; at + 160 <= samples.size(); at += 160) {
    double e = 0;
    for (size_t i = at; i < at + 160; ++i) e += double(samples[i]) * samples[i];
    energies.push_back(e / 160);
  }
  const double loudest = *std::max_element(energies.begin(), energies.end());
  double sum = 0;
  int frames = 0;
  for (double e : energies) {
    if (e >= loudest * 1e-3) sum += e, ++frames;
  }
  return std::sqrt(sum / frames);
}

void writeWave(const QString& path, const std::vector<float>& samples) {
  QByteArray data;
  for (float v : samples) {
    const auto s = qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
    data.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
  }
  auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF" + u32(36 + quint32(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
             u32(kRate) + u32(2 * kRate) + u16(2) + u16(16) + "data" + u32(quint32(data.size())) +
             data);
}

class WhisperEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(dir.filePath("models/openai_whisper-tiny.en"));
    prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-tiny.en"));
  }

  void install(const QString& source) {
    ASSERT_TRUE(
        QFile::copy(source, dir.filePath("models/openai_whisper-tiny.en/ggml-tiny.en.bin")));
  }

  TranscriptionService& service() {
    if (!service_) {
      service_ = std::make_unique<TranscriptionService>(
          prefs, std::make_unique<EngineRunner>(
                     makeSpeechEngineLoader(),
                     ModelStore(dir.filePath("models"), QUrl("http://127.0.0.1:9"), variants)));
    }
    return *service_;
  }

  void preload() {
    service().preload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service().state().kind != LoadState::Case::loading; },
                                60'000));
  }

  // The words of the recording at `path`, in English, behind the voice gate or not.
  QString transcribe(const QString& path, bool voiceGate) {
    DecodingOptions options = TranscriptionService::decodingOptions(QStringLiteral("en"), 0);
    options.voiceGate = voiceGate;
    QFuture<std::vector<SpeechSegment>> segments = service().runner().transcribe(path, options);
    EXPECT_TRUE(QTest::qWaitFor([&] { return segments.isFinished(); }, 60'000));
    return TranscriptionService::joinSegments(segments.result());
  }

  const QString modelFile = fixtures + "/models/tiny-words.bin";
  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  std::unique_ptr<TranscriptionService> service_;
};

TEST_F(WhisperEngineTest, HeldOutRecordingsGiveTheirWords) {
  if (!QFile::exists(modelFile)) GTEST_SKIP() << "no trained model in tests/fixtures";
  install(modelFile);
  preload();
  ASSERT_EQ(service().state(), LoadState::ready()) << service().statusText().toStdString();

  // The tiny model was trained without timestamps, so its words are checked through the
  // runner with timestamps off; the service's own settings are exercised on silence.
  const auto rows = exactRecordings();
  ASSERT_FALSE(rows.empty());
  for (const Recording& row : rows) {
    DecodingOptions options = TranscriptionService::decodingOptions(QStringLiteral("en"), 0);
    options.withoutTimestamps = true;
    QFuture<std::vector<SpeechSegment>> segments = service().runner().transcribe(row.file, options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return segments.isFinished(); }, 60'000));
    EXPECT_EQ(TranscriptionService::joinSegments(segments.result()), row.text)
        << row.file.toStdString();
  }

  QFuture<QString> silence = service().transcribe(fixtures + "/speech/silence.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return silence.isFinished(); }, 60'000));
  EXPECT_EQ(silence.result(), "");
}

// A fan, mains hum or a noisy room gives no words, however loud; speech over such noise still
// gives its words. Without the voice gate the model invents words for some of the noise.
TEST_F(WhisperEngineTest, NoiseGivesNoWordsAndSpeechOverNoiseStillDoes) {
  if (!QFile::exists(modelFile)) GTEST_SKIP() << "no trained model in tests/fixtures";
  install(modelFile);
  preload();
  ASSERT_EQ(service().state(), LoadState::ready()) << service().statusText().toStdString();
  prefs.set(QLatin1String(keys::modelLanguage), QStringLiteral("English"));

  const std::pair<Noise, const char*> kinds[] = {
      {Noise::hum, "hum"}, {Noise::pink, "pink"}, {Noise::brown, "brown"}};
  int inventedWithoutGate = 0;
  for (const auto& [kind, name] : kinds) {
    for (double levelDb : {-45.0, -30.0, -18.0}) {
      std::vector<float> samples = noise(kind, 5 * kRate);
      for (float& v : samples) v *= float(std::pow(10.0, levelDb / 20));
      const QString path = dir.filePath(QStringLiteral("%1%2.wav").arg(name).arg(levelDb));
      writeWave(path, samples);
      QFuture<QString> text = service().transcribe(path);
      ASSERT_TRUE(QTest::qWaitFor([&] { return text.isFinished(); }, 60'000));
      EXPECT_EQ(text.result(), "") << name << " at " << levelDb << " dB";
      if (!transcribe(path, false).isEmpty()) ++inventedWithoutGate;
    }
  }
  EXPECT_GT(inventedWithoutGate, 0)
      << "the noise no longer fools the model: the test shows nothing";

  // At 10 dB the tiny model mishears some words over the noise whether gated or not; the gate
  // must pass the speech on untouched.
  for (const Recording& row : exactRecordings()) {
    if (row.text.isEmpty()) continue;  // the silent recordings
    const std::vector<float> speech = engine::readAudioFile(row.file.toStdString());
    std::vector<float> mixed = noise(Noise::pink, speech.size(), 9);
    const double noiseRms = speechRms(speech) / std::sqrt(10.0);  // 10 dB below the speech
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = speech[i] + float(noiseRms) * mixed[i];
    const QString path = dir.filePath(QFileInfo(row.file).completeBaseName() + "-pink.wav");
    writeWave(path, mixed);
    const QString heard = transcribe(path, true);
    EXPECT_FALSE(heard.isEmpty()) << row.file.toStdString();
    EXPECT_EQ(heard, transcribe(path, false)) << row.file.toStdString();
  }
}

// A dictation of one short word ("No.", "Yes.") holds a third of a second of voice or less;
// spoken quietly, loudly or fast, over a microphone's hiss, the gate must still let it through.
TEST(VoiceGateTest, ShortWordsAreSpeechAtEveryLevel) {
  QTemporaryDir dir;
  const QStringList words{"No", "Yes", "Stop", "Go", "Up", "Six", "Off"};
  for (const QString& word : words) {
    for (int wpm : {175, 260}) {
      const QString spoken = dir.filePath(word + QString::number(wpm) + ".wav");
      QProcess espeak;
      espeak.start("espeak-ng", {"-v", "en-us", "-s", QString::number(wpm), "-w", spoken, word});
      if (!espeak.waitForFinished(20'000) || espeak.exitCode() != 0) {
        GTEST_SKIP() << "espeak-ng is not available";
      }
      const std::vector<float> voice = engine::readAudioFile(spoken.toStdString());
      const double rms = speechRms(voice);
      for (double levelDb : {-38.0, -26.0, -12.0}) {
        // The word with half a second of room around it, at `levelDb` of full scale.
        std::vector<float> samples(size_t(0.5 * kRate), 0.0f);
        const float gain = float(std::pow(10.0, levelDb / 20) / rms);
        for (float v : voice) samples.push_back(gain * v);
        samples.resize(samples.size() + size_t(0.5 * kRate), 0.0f);
        const std::vector<float> hiss = noise(Noise::pink, samples.size(), 13);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] += 0.0005f * hiss[i];
        EXPECT_TRUE(VoiceGate::holdsSpeech(samples))
            << word.toStdString() << " at " << wpm << " words a minute, " << levelDb << " dB";
      }
    }
  }
}

// Clicks and knocks while the key is held (typing, the mouse, a hand on the table) give no
// words; speech with typing under it still gives its words. Without the voice gate the model
// invents words for some of the knocks.
TEST_F(WhisperEngineTest, ClicksAndTapsGiveNoWordsAndSpeechOverTypingStillDoes) {
  if (!QFile::exists(modelFile)) GTEST_SKIP() << "no trained model in tests/fixtures";
  install(modelFile);
  preload();
  ASSERT_EQ(service().state(), LoadState::ready()) << service().statusText().toStdString();
  // A quiet microphone's own hiss under everything, as in any real recording.
  auto withHiss = [](std::vector<float> samples) {
    const std::vector<float> hiss = noise(Noise::pink, samples.size(), 11);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] += 0.0005f * hiss[i];
    return samples;
  };

  const std::pair<Knock, const char*> kinds[] = {
      {Knock::keys, "keys"}, {Knock::mouse, "mouse"}, {Knock::table, "table"}};
  int inventedWithoutGate = 0;
  for (const auto& [kind, name] : kinds) {
    for (uint32_t seed : {1u, 2u}) {
      for (double peakDb : {-30.0, -12.0, -3.0}) {
        std::vector<float> samples = knocks(kind, 5 * kRate, seed);
        for (float& v : samples) v *= float(std::pow(10.0, peakDb / 20));
        const QString path =
            dir.filePath(QStringLiteral("%1-%2%3.wav").arg(name).arg(seed).arg(peakDb));
        writeWave(path, withHiss(std::move(samples)));
        const QString heard = transcribe(path, true);
        EXPECT_EQ(heard.toStdString(), "") << name << " " << seed << " at " << peakDb << " dB";
        if (!transcribe(path, false).isEmpty()) ++inventedWithoutGate;
      }
    }
  }
  EXPECT_GT(inventedWithoutGate, 0)
      << "the knocks no longer fool the model: the test shows nothing";

  for (const Recording& row : exactRecordings()) {
    if (row.text.isEmpty()) continue;  // the silent recordings
    const std::vector<float> speech = engine::readAudioFile(row.file.toStdString());
    const std::vector<float> typing = knocks(Knock::keys, speech.size(), 7);
    double speechPeak = 0;
    for (float v : speech) speechPeak = std::max(speechPeak, double(std::abs(v)));
    std::vector<float> mixed(speech.size());
    for (size_t i = 0; i < mixed.size(); ++i)
      mixed[i] = speech[i] + float(0.5 * speechPeak) * typing[i];
    const QString path = dir.filePath(QFileInfo(row.file).completeBaseName() + "-typing.wav");
    writeWave(path, withHiss(std::move(mixed)));
    const QString heard = transcribe(path, true);
    EXPECT_FALSE(heard.isEmpty()) << row.file.toStdString();
    EXPECT_EQ(heard, transcribe(path, false)) << row.file.toStdString();
  }
}

// A dictation transcribed while the user pauses with the key held: when the key comes up
// with nothing more said, the engine answers from that work without running the model, and the
// words are exactly those a fresh engine gives for the whole recording. Speech after the pause
// is never answered from it.
TEST_F(WhisperEngineTest, WordsTranscribedDuringAPauseAreThoseOfTheWholeRecording) {
  if (!QFile::exists(modelFile)) GTEST_SKIP() << "no trained model in tests/fixtures";
  const std::vector<float> hiss = noise(Noise::pink, 8 * kRate, 13);
  auto recording = [&](const QString& name,
                       std::initializer_list<std::pair<QString, double>> parts) {
    std::vector<float> samples;
    for (const auto& [speech, pauseSeconds] : parts) {
      if (!speech.isEmpty()) {
        const std::vector<float> words = engine::readAudioFile(speech.toStdString());
        samples.insert(samples.end(), words.begin(), words.end());
      }
      samples.resize(samples.size() + size_t(pauseSeconds * kRate), 0.0f);
    }
    for (size_t i = 0; i < samples.size(); ++i) samples[i] += 0.0005f * hiss[i];
    const QString path = dir.filePath(name);
    writeWave(path, samples);
    return path;
  };
  const QString first = fixtures + "/speech/seen-01.wav", second = fixtures + "/speech/seen-02.wav";
  // The same samples, written each time the recorder is asked for them: what came first, the
  // whole recording once the key is up, and one where speech came back after the pause.
  const QString soFar = recording("so-far.wav", {{"", 0.3}, {first, 0.35}});
  const QString whole = recording("whole.wav", {{"", 0.3}, {first, 0.95}});
  const QString resumed = recording("resumed.wav", {{"", 0.3}, {first, 0.35}, {second, 0.3}});

  DecodingOptions options = TranscriptionService::decodingOptions(QStringLiteral("en"), 0);
  options.beamSize = 5;
  DecodingOptions noWork = options;
  noWork.abort = [] { return true; };  // any run of the model fails
  auto words = [](SpeechEngine& engine, const QString& path, const DecodingOptions& o) {
    return TranscriptionService::joinSegments(engine.transcribeFile(path, o));
  };

  const QString fresh = words(*makeSpeechEngineLoader()->load(modelFile), whole, options);
  EXPECT_EQ(fresh, "four right file");
  const std::unique_ptr<SpeechEngine> engine = makeSpeechEngineLoader()->load(modelFile);
  EXPECT_EQ(words(*engine, soFar, options), fresh);
  // Live passes go on while the user pauses; their answers do not push out the pause's.
  words(*engine, soFar, options.forLivePass());
  EXPECT_EQ(words(*engine, whole, noWork), fresh);
  EXPECT_THROW(words(*engine, resumed, noWork), std::exception);
  const QString more = words(*engine, resumed, options);
  EXPECT_TRUE(more.startsWith(fresh + ' ')) << more.toStdString();
}

TEST_F(WhisperEngineTest, UnreadableModelFileFailsThePreloadWithTheEnginesReason) {
  QFile junk(dir.filePath("junk.bin"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray(4096, 'x'));
  junk.close();
  install(junk.fileName());
  preload();
  EXPECT_EQ(service().state().kind, LoadState::Case::failed);
  EXPECT_FALSE(service().state().message.isEmpty());
  EXPECT_TRUE(service().statusText().startsWith("Failed: "));
}

}  // namespace
