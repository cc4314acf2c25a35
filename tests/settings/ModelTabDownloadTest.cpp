// The model tab's downloads against a real HTTP server (tests/support/with-nginx.sh).
#include "SettingsFixture.h"

#include "settings/views/ModelDownloadRow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <random>

using namespace murmelo;

namespace {

// 3,000,000 bytes, shown as "3 MB" in the picker and "3.0 MB" in the download status.
constexpr qint64 payloadSize = 3'000'000;

class ModelTabDownloadTest : public test::SettingsFixture {
 protected:
  // Without the server's URL the tests are skipped; otherwise the payload is written where the
  // server serves the tiny model's path below MURMELO_TEST_HTTP_ROOT.
  void SetUp() override {
    const QString url = qEnvironmentVariable("MURMELO_TEST_HTTP_URL");
    if (url.isEmpty()) GTEST_SKIP() << "run through tests/support/with-nginx.sh";
    // A fixed seed gives the same random payload, and so the same hash, on every run.
    std::mt19937 random(7);
    payload = QByteArray(payloadSize, Qt::Uninitialized);
    for (char& byte : payload) byte = static_cast<char>(random());
    const QString served = qEnvironmentVariable("MURMELO_TEST_HTTP_ROOT") +
                           "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";
    QDir().mkpath(QFileInfo(served).absolutePath());
    QFile file(served);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(payload);
    // The hex SHA-256 passed as the expected checksum; a different value makes the download fail
    // its check.
    sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
    serverUrl = url;
  }

  // The tab over one downloadable variant, served at `base` ("" or "/slow").
  void useServer(const char* base, const QByteArray& expectedSha) {
    // Stored first because variant keeps expected.constData(), a pointer into this member, which
    // must stay put while models uses the variant.
    expected = expectedSha;
    variant = {"openai_whisper-tiny", "ggml-tiny.bin", payloadSize, expected.constData()};
    // Replaces the fixture's store before the first open(), which is what builds the view around
    // *models; base "/slow" selects the server's slower path.
    models = std::make_unique<ModelStore>(path("models"), QUrl(serverUrl + base),
                                          std::span(&variant, 1));
  }

  QWidget& row() { return *open("model").findChild<ModelDownloadRow*>("openai_whisper-tiny"); }
  QString status() { return row().findChild<QLabel*>("downloadStatus")->text(); }
  QAbstractButton& button(const char* name) { return *row().findChild<QAbstractButton*>(name); }

  QString serverUrl;
  QByteArray payload, sha, expected;
  ModelVariant variant{};
};

TEST_F(ModelTabDownloadTest, DownloadShowsProgressThenTheModelIsListed) {
  useServer("", sha);
  auto& picker = *open("model").findChild<QComboBox*>(QLatin1String(keys::modelVariant));
  EXPECT_EQ(picker.count(), 0);
  auto& bar = *row().findChild<QProgressBar*>();
  int highest = 0;
  QObject::connect(&bar, &QProgressBar::valueChanged,
                   [&](int value) { highest = std::max(highest, value); });
  button("download").click();
  // The picker lists the model only once it is installed, so its count is the signal that the
  // download finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.count() == 1; }, 20'000));
  // The bar reaching 1000 shows progress was reported up to completion.
  EXPECT_EQ(highest, 1000);
  EXPECT_EQ(picker.itemText(0), "Whisper Tiny · 3 MB");
  // Installed now, so nothing is left to download.
  EXPECT_EQ(open("model").findChild<ModelDownloadRow*>("openai_whisper-tiny"), nullptr);
}

TEST_F(ModelTabDownloadTest, CancelStopsAndAnotherPageKeepsTheDownloadRunning) {
  useServer("/slow", sha);
  button("download").click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith("Downloading "); }, 10'000));
  // status() calls row(), which reopens the model tab, so each status check also switches back to
  // it.
  EXPECT_TRUE(status().contains(" of 3.0 MB")) << status().toStdString();
  open("general");  // the download goes on while another page shows
  // Back on the model page after "general", the same download still reports progress.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith("Downloading "); }, 10'000));
  button("cancelDownload").click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Not installed"; }, 10'000));
  EXPECT_TRUE(button("download").isVisible());
  EXPECT_TRUE(models->installed().empty());
}

TEST_F(ModelTabDownloadTest, ChecksumFailureIsShownAndNothingInstalled) {
  // 64 characters, the length of a hex SHA-256, but not the payload's hash.
  const QByteArray wrong(64, 'd');
  useServer("", wrong);
  button("download").click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains("checksum"); }, 20'000))
      << status().toStdString();
  // A failed check leaves the row offering the download again.
  EXPECT_EQ(button("download").text(), "Try again");
  EXPECT_TRUE(models->installed().empty());
}

}  // namespace
