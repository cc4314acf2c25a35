// The service and the speech engine together: the real loader, the trained tiny model of
// tests/fixtures and its held-out recordings.
#include "platform/speech/SpeechEngines.h"
#include "transcription/TranscriptionService.h"

#include "core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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

class WhisperEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(dir.filePath("models/openai_whisper-tiny.en"));
    prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-tiny.en"));
  }

  void install(const QString& source) {
    ASSERT_TRUE(QFile::copy(source, dir.filePath("models/openai_whisper-tiny.en/ggml-tiny.en.bin")));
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return service().state().kind != LoadState::Case::loading; }, 60'000));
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
