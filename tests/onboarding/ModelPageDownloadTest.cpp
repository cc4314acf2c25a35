// The walkthrough's model page downloading a model from a real HTTP server
// (tests/support/with-nginx.sh), with the real percentage on screen, the engine taking the
// model up as soon as it is on disk, and a window that never waits for a download.
#include "onboarding/ModelChoice.h"
#include "onboarding/views/ModelCard.h"
#include "onboarding/views/ModelStep.h"

#include "../transcription/FakeSpeechEngine.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "ui/CapsuleButton.h"
#include "transcription/EngineRunner.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>

using namespace murmelo;

namespace {

constexpr qint64 payloadSize = 1'200'000;  // about six seconds at the server's slow rate

class ModelPageDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serverUrl = qEnvironmentVariable("MURMELO_TEST_HTTP_URL");
    serverRoot = qEnvironmentVariable("MURMELO_TEST_HTTP_ROOT");
    if (serverUrl.isEmpty()) GTEST_SKIP() << "run through tests/support/with-nginx.sh";
    tinySha = serve("ggml-tiny.bin");
    baseSha = serve("ggml-base.bin");
  }

  // Puts a random file on the server; returns its SHA-256.
  QByteArray serve(const QString& name) {
    std::mt19937 random(name.size());
    QByteArray payload(payloadSize, Qt::Uninitialized);
    for (char& byte : payload) byte = static_cast<char>(random());
    const QString served = serverRoot + "/ggerganov/whisper.cpp/resolve/main/" + name;
    QDir().mkpath(QFileInfo(served).absolutePath());
    QFile file(served);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(payload);
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
  }

  QString modelsPath(const QString& name = {}) const { return dir.filePath("models/" + name); }

  QString serverUrl, serverRoot;
  QByteArray tinySha, baseSha;
  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
};

// A first run: the user picks a card, nothing is fetched until they say so, the download shows
// its real progress, and the model transcribes the next dictation without a restart.
TEST_F(ModelPageDownloadTest, PickDownloadThenDictateWithoutARestart) {
  const ModelVariant variants[] = {
      {"openai_whisper-tiny", "ggml-tiny.bin", payloadSize, tinySha.constData()},
      {"openai_whisper-large-v3_turbo_954MB", "ggml-large-v3-turbo-q8_0.bin", 0, ""}};
  ModelStore store(modelsPath(), QUrl(serverUrl + "/slow/"), variants);
  test::FakeEngineScript script;
  script.echoModel = true;
  TranscriptionService engine(
      prefs, std::make_unique<EngineRunner>(std::make_unique<test::FakeSpeechEngineLoader>(script),
                                            store));
  engine.preload();  // the default model is not on disk, and the walkthrough is not done
  EXPECT_EQ(engine.state(), LoadState::idle());

  ModelChoice choice(prefs, store, &engine);
  ModelStep page(choice);
  page.resize(704, 420);
  page.show();

  page.card("tiny")->click();
  EXPECT_EQ(page.downloadText(), "Tiny is not downloaded yet (78 MB).");
  QTest::qWait(300);
  EXPECT_FALSE(QFileInfo::exists(store.partPath("openai_whisper-tiny")));  // nothing fetched

  page.downloadAction()->click();
  EXPECT_EQ(page.downloadText(), "Downloading Tiny…");
  // Somewhere in the middle the bar and the percentage agree with the bytes on disk.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.barFraction() > 0.2; }, 20'000));
  const double fraction = page.barFraction();
  EXPECT_LT(fraction, 1.0);
  EXPECT_EQ(page.percentText(), QStringLiteral("%1%").arg(int(std::floor(fraction * 100))));

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return choice.status() == ModelChoice::Status::installed; }, 60'000))
      << page.downloadText().toStdString();
  EXPECT_EQ(page.downloadText(), "Tiny is installed and ready.");
  EXPECT_EQ(prefs.stringValue(QLatin1String(keys::modelVariant)), "openai_whisper-tiny");
  EXPECT_EQ(engine.state(), LoadState::ready());
  EXPECT_EQ(engine.loadedVariant(), "openai_whisper-tiny");
  QFuture<QString> text = engine.transcribe("/tmp/first-dictation.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return text.isFinished(); }, 5000));
  EXPECT_EQ(text.result(), "ggml-tiny.bin");
}

// Switching cards while a download runs, and while a big partial file is being read back,
// never makes the window wait: each action returns within 50 ms (the old way joined the
// download's thread, which took as long as reading the part). Abandoned parts are kept, to
// resume when the model is chosen again.
TEST_F(ModelPageDownloadTest, SwitchingCardsDuringADownloadNeverWaits) {
  // A sparse part of 2 GB left from an earlier run: hashing it takes the worker seconds.
  constexpr qint64 bigPart = 2'000'000'000;
  // The variants keep pointers to their hashes, so each hash must outlive them.
  const QByteArray baseSha(64, 'b');
  const ModelVariant variants[] = {
      {"openai_whisper-tiny", "ggml-tiny.bin", payloadSize, tinySha.constData()},
      {"openai_whisper-base", "ggml-base.bin", bigPart + 1, baseSha.constData()}};
  ModelStore store(modelsPath(), QUrl(serverUrl + "/slow/"), variants);
  ASSERT_TRUE(QDir().mkpath(modelsPath()));
  {
    QFile part(store.partPath("openai_whisper-base"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    ASSERT_TRUE(part.resize(bigPart));
  }
  ModelChoice choice(prefs, store);
  ModelStep page(choice);
  page.show();

  qint64 slowest = 0;
  QStringList times;
  const auto act = [&](const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    slowest = std::max(slowest, timer.elapsed());
    times << QString::number(timer.elapsed());
    QTest::qWait(150);  // the worker is busy again before the next action
  };
  act([&] { page.card("base")->click(); });
  act([&] { page.downloadAction()->click(); });  // starts reading back the 2 GB part
  act([&] { page.card("tiny")->click(); });      // abandons it mid-hash
  act([&] { page.downloadAction()->click(); });
  for (int i = 0; i < 3; ++i) {
    act([&] { page.card("base")->click(); });
    act([&] { page.downloadAction()->click(); });
    act([&] { page.card("tiny")->click(); });
    act([&] { page.downloadAction()->click(); });
  }
  EXPECT_LT(slowest, 50) << "the main thread waited " << slowest
                         << " ms: " << times.join(' ').toStdString();

  // The abandoned big part stays whole; tiny completes.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return choice.status() == ModelChoice::Status::installed; }, 60'000))
      << page.downloadText().toStdString();
  EXPECT_FALSE(QFileInfo::exists(store.partPath("openai_whisper-tiny")));
  EXPECT_FALSE(QFileInfo::exists(modelsPath("openai_whisper-base")));
  EXPECT_EQ(QFileInfo(store.partPath("openai_whisper-base")).size(), bigPart);
}

}  // namespace
