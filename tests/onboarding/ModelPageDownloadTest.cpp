// The walkthrough's model page downloading a model from a real HTTP server
// (tests/support/with-nginx.sh), with the real percentage on screen.
#include "onboarding/ModelChoice.h"
#include "onboarding/views/ModelCard.h"
#include "onboarding/views/ModelStep.h"

#include "core/Preferences.h"
#include "transcription/ModelStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using namespace murmelo;

namespace {

constexpr qint64 payloadSize = 1'200'000;  // about six seconds at the server's slow rate

TEST(ModelPageDownloadTest, ShowsTheChosenModelsRealProgressUntilInstalled) {
  const QString serverUrl = qEnvironmentVariable("MURMELO_TEST_HTTP_URL");
  const QString serverRoot = qEnvironmentVariable("MURMELO_TEST_HTTP_ROOT");
  if (serverUrl.isEmpty()) GTEST_SKIP() << "run through tests/support/with-nginx.sh";

  std::mt19937 random(7);
  QByteArray payload(payloadSize, Qt::Uninitialized);
  for (char& byte : payload) byte = static_cast<char>(random());
  const QString served = serverRoot + "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";
  QDir().mkpath(QFileInfo(served).absolutePath());
  QFile file(served);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(payload);
  file.close();
  const QByteArray sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
  const ModelVariant variants[] = {
      {"openai_whisper-tiny", "ggml-tiny.bin", payloadSize, sha.constData()}};

  QTemporaryDir dir;
  Preferences prefs(dir.filePath("preferences.json"));
  ModelStore store(dir.filePath("models"), QUrl(serverUrl + "/slow/"), variants);
  ModelChoice choice(prefs, store);
  ModelStep page(choice);
  page.resize(704, 420);
  page.show();

  page.card("tiny")->click();
  EXPECT_EQ(prefs.stringValue(QLatin1String(keys::modelVariant)), "openai_whisper-tiny");
  EXPECT_EQ(page.downloadText(), "Downloading Tiny…");

  // Somewhere in the middle the bar and the percentage agree with the bytes on disk.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.barFraction() > 0.2; }, 20'000));
  const double fraction = page.barFraction();
  EXPECT_LT(fraction, 1.0);
  EXPECT_EQ(page.percentText(), QStringLiteral("%1%").arg(int(std::floor(fraction * 100))));
  EXPECT_EQ(page.downloadText(), "Downloading Tiny…");

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return choice.status() == ModelChoice::Status::installed; }, 60'000))
      << page.downloadText().toStdString();
  EXPECT_EQ(page.downloadText(), "Tiny is installed and ready.");
  EXPECT_EQ(store.installedModelPath("openai_whisper-tiny"),
            dir.filePath("models/openai_whisper-tiny/ggml-tiny.bin"));
}

}  // namespace
