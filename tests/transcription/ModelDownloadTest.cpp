// Downloads against a real HTTP server (tests/support/with-nginx.sh starts one).
#include "transcription/ModelDownloadTask.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"

#include "FakeSpeechEngine.h"
#include "core/Preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <random>

using namespace murmelo;

namespace {

constexpr qint64 payloadSize = 6'000'000;
constexpr char variantId[] = "openai_whisper-test";

QByteArray makePayload() {
  std::mt19937 random(42);
  QByteArray bytes(payloadSize, Qt::Uninitialized);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

class ModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serverUrl = qEnvironmentVariable("MURMELO_TEST_HTTP_URL");
    serverRoot = qEnvironmentVariable("MURMELO_TEST_HTTP_ROOT");
    if (serverUrl.isEmpty()) GTEST_SKIP() << "run through tests/support/with-nginx.sh";
    static const QByteArray bytes = makePayload();
    payload = bytes;
    sha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
    writeAll(serverRoot + "/ggerganov/whisper.cpp/resolve/main/ggml-test.bin", payload);
    variant = {variantId, "ggml-test.bin", payloadSize, sha.constData()};
  }

  ModelStore store() const {
    return ModelStore(dir.filePath("models"), QUrl(serverUrl), std::span(&variant, 1));
  }
  QString installedPath() const { return dir.filePath("models/openai_whisper-test/ggml-test.bin"); }
  QString partPath() const { return dir.filePath("models/openai_whisper-test.download"); }
  bool variantFolderExists() const {
    return QFileInfo(dir.filePath("models/openai_whisper-test")).exists();
  }

  // Runs ensureModel and returns the error it ended with, if any.
  std::optional<ModelDownloadError> ensure(const ModelDownloader::Progress& progress = {},
                                           const ModelDownloader::StopRequested& stop = {},
                                           QString* message = nullptr) {
    try {
      store().ensureModel(variantId, progress, stop);
      return std::nullopt;
    } catch (const ModelDownloadException& e) {
      if (message) *message = QString::fromUtf8(e.what());
      return e.error();
    }
  }

  QStringList serverLog() const {
    return QString::fromUtf8(readAll(qEnvironmentVariable("MURMELO_TEST_HTTP_LOG")))
        .split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir dir;
  QString serverUrl, serverRoot;
  QByteArray payload, sha;
  ModelVariant variant{};
};

TEST_F(ModelDownloadTest, DownloadsChecksAndInstallsWithProgress) {
  std::vector<DownloadProgress> updates;
  EXPECT_EQ(store().installedModelPath(variantId), "");
  EXPECT_EQ(ensure([&](const DownloadProgress& p) { updates.push_back(p); }), std::nullopt);
  EXPECT_EQ(readAll(installedPath()), payload);
  EXPECT_EQ(store().installedModelPath(variantId), installedPath());
  EXPECT_FALSE(QFileInfo::exists(partPath()));
  ASSERT_FALSE(updates.empty());
  for (size_t i = 1; i < updates.size(); ++i) {
    EXPECT_GE(updates[i].received, updates[i - 1].received);
  }
  EXPECT_EQ(updates.back().total, payloadSize);
  EXPECT_DOUBLE_EQ(updates.back().fraction(), 1.0);

  // Installed now: no second request.
  const qsizetype requests = serverLog().size();
  EXPECT_EQ(ensure(), std::nullopt);
  EXPECT_EQ(serverLog().size(), requests);
}

TEST_F(ModelDownloadTest, InterruptedDownloadResumesWhereItStopped) {
  qint64 seen = 0;
  const auto progress = [&](const DownloadProgress& p) { seen = p.received; };
  const auto stopEarly = [&] { return seen >= 1'000'000; };
  EXPECT_EQ(ensure(progress, stopEarly), ModelDownloadError::cancelled);
  EXPECT_FALSE(variantFolderExists());  // not installed while incomplete
  const qint64 kept = QFileInfo(partPath()).size();
  EXPECT_GT(kept, 0);
  // The network reads only a little ahead of the part file: a stop asked for after the
  // first megabyte is not met with the whole file already received, however slow this
  // thread was to take the data.
  EXPECT_LE(kept, 3'000'000);

  EXPECT_EQ(ensure(), std::nullopt);
  EXPECT_EQ(readAll(installedPath()), payload);
  const QString last = serverLog().last();
  EXPECT_TRUE(last.startsWith(QStringLiteral("206 %1 GET").arg(payloadSize - kept)))
      << last.toStdString();
}

TEST_F(ModelDownloadTest, TamperedPartIsDeletedNeverInstalled) {
  QByteArray tampered = payload.left(2'000'000);
  tampered[1000] = static_cast<char>(tampered[1000] ^ 0x55);
  writeAll(partPath(), tampered);
  QString message;
  EXPECT_EQ(ensure({}, {}, &message), ModelDownloadError::checksumMismatch);
  EXPECT_TRUE(message.contains("checksum")) << message.toStdString();
  EXPECT_FALSE(variantFolderExists());
  EXPECT_FALSE(QFileInfo::exists(partPath()));

  EXPECT_EQ(ensure(), std::nullopt);  // the next attempt starts over
  EXPECT_EQ(readAll(installedPath()), payload);
}

TEST_F(ModelDownloadTest, RefusesFilesThatAreNotThePublishedOne) {
  struct Case {
    const char* name;
    QByteArray sha256;
    qint64 size;
    QByteArray fileName;
    ModelDownloadError error;
    const char* inMessage;
  };
  const QByteArray otherSha(64, 'a');
  const std::vector<Case> cases{
      {"wrong checksum", otherSha, payloadSize, "ggml-test.bin",
       ModelDownloadError::checksumMismatch, "checksum"},
      {"wrong size", sha, payloadSize - 1, "ggml-test.bin", ModelDownloadError::sizeMismatch,
       "bytes"},
      // A plain server publishes no checksum: nothing may be installed unverified.
      {"no checksum", "", 0, "ggml-test.bin", ModelDownloadError::checksumUnknown, "checksum"},
      {"missing file", sha, payloadSize, "ggml-missing.bin", ModelDownloadError::server, "404"},
  };
  for (const Case& c : cases) {
    const QByteArray fileName = c.fileName;
    variant = {variantId, fileName.constData(), c.size, c.sha256.constData()};
    QString message;
    EXPECT_EQ(ensure({}, {}, &message), c.error) << c.name;
    EXPECT_TRUE(message.contains(c.inMessage)) << c.name << ": " << message.toStdString();
    EXPECT_FALSE(variantFolderExists()) << c.name;
  }
}

// The catalogue's digest decides; a server whose published checksum names another file is
// refused before the body is fetched, even though the catalogue's file would be checked after.
TEST_F(ModelDownloadTest, AServerOfferingAnotherFileThanTheCatalogueIsRefused) {
  ModelStore crossed(dir.filePath("models"), QUrl(serverUrl + "/other-etag"),
                     std::span(&variant, 1));
  const qsizetype requests = serverLog().size();
  try {
    crossed.ensureModel(variantId, {}, {});
    ADD_FAILURE() << "installed a file the server says is another";
  } catch (const ModelDownloadException& e) {
    EXPECT_EQ(e.error(), ModelDownloadError::checksumMismatch);
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("another file")) << e.what();
  }
  EXPECT_FALSE(variantFolderExists());
  EXPECT_FALSE(QFileInfo::exists(partPath()));
  for (const QString& line : serverLog().mid(requests)) {
    EXPECT_FALSE(line.startsWith("200 " + QString::number(payloadSize))) << line.toStdString();
  }
}

TEST_F(ModelDownloadTest, ServerErrorsAreReported) {
  for (const char* status : {"500", "503"}) {
    ModelDownload job;
    job.url = QUrl(serverUrl + "/status/" + status + "/ggml-test.bin");
    job.destination = dir.filePath("out/ggml-test.bin");
    job.partPath = dir.filePath("out.download");
    job.expectedSha256 = sha;
    try {
      ModelDownloader().download(job);
      ADD_FAILURE() << status << ": no error";
    } catch (const ModelDownloadException& e) {
      EXPECT_EQ(e.error(), ModelDownloadError::server);
      EXPECT_TRUE(QString(e.what()).contains(status)) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(job.destination));
  }
}

TEST_F(ModelDownloadTest, FullDiskFailsCleanly) {
  QDir().mkpath(dir.filePath("models"));
  ASSERT_TRUE(QFile::link("/dev/full", partPath()));  // every write: "No space left on device"
  QString message;
  EXPECT_EQ(ensure({}, {}, &message), ModelDownloadError::writeFailed);
  EXPECT_TRUE(message.contains("No space left")) << message.toStdString();
  EXPECT_FALSE(variantFolderExists());
}

// Quitting the program mid-download must not wait for the download to finish.
TEST_F(ModelDownloadTest, DiscardingTheRunnerStopsADownload) {
  test::FakeEngineScript script;
  auto runner = std::make_unique<EngineRunner>(
      std::make_unique<test::FakeSpeechEngineLoader>(script),
      ModelStore(dir.filePath("models"), QUrl(serverUrl + "/slow"), std::span(&variant, 1)));
  QFuture<void> load = runner->load(variantId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(partPath()).size() > 0; }, 10'000));
  runner.reset();
  EXPECT_TRUE(load.isFinished());
  EXPECT_LT(QFileInfo(partPath()).size(), payloadSize);  // kept for resuming
  EXPECT_FALSE(variantFolderExists());
  EXPECT_TRUE(script.loadedPaths.empty());
}

// The service side of a download: a missing model is fetched by the preload, and a file that
// fails its check leaves the service failed with the reason, the engine never seeing it.
TEST_F(ModelDownloadTest, PreloadDownloadsOrFailsWithTheReason) {
  for (const bool good : {false, true}) {
    const QByteArray expectedSha = good ? sha : QByteArray(64, 'b');
    variant = {variantId, "ggml-test.bin", payloadSize, expectedSha.constData()};
    Preferences prefs(dir.filePath("preferences.json"));
    prefs.set(QLatin1String(keys::modelVariant), QString(variantId));
    prefs.set(QLatin1String(keys::onboardingHasSeen), true);  // the user has chosen
    test::FakeEngineScript script;
    TranscriptionService service(
        prefs, std::make_unique<EngineRunner>(
                   std::make_unique<test::FakeSpeechEngineLoader>(script), store()));
    QSignalSpy states(&service, &TranscriptionService::stateChanged);
    const QFuture<void> done = service.preload();
    EXPECT_EQ(service.state(), LoadState::loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20'000));
    QCoreApplication::processEvents();
    if (good) {
      EXPECT_EQ(service.state(), LoadState::ready());
      // The download's progress is the state meanwhile, for the tray and the overlay.
      EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const QList<QVariant>& change) {
        return change.at(0).value<LoadState>().kind == LoadState::Case::downloading;
      }));
      EXPECT_EQ(script.loadedPaths, std::vector<QString>{installedPath()});
    } else {
      EXPECT_EQ(service.state().kind, LoadState::Case::failed);
      EXPECT_TRUE(service.state().message.contains("checksum"));
      EXPECT_TRUE(script.loadedPaths.empty());
    }
  }
}

// The task the settings window and the walkthrough use: the same download on a worker
// thread, reported by signals on the owner's thread.
TEST_F(ModelDownloadTest, TaskReportsProgressThenFinishes) {
  ModelDownloadTask task(store(), variantId);
  QSignalSpy progress(&task, &ModelDownloadTask::progress);
  QSignalSpy finished(&task, &ModelDownloadTask::finished);
  task.start();
  EXPECT_TRUE(task.isRunning());
  ASSERT_TRUE(finished.wait(20'000));
  EXPECT_FALSE(task.isRunning());
  EXPECT_EQ(finished.at(0).at(0).toString(), installedPath());
  ASSERT_FALSE(progress.isEmpty());
  double previous = 0;
  for (const QList<QVariant>& update : progress) {
    EXPECT_GE(update.at(0).toDouble(), previous);
    previous = update.at(0).toDouble();
  }
  EXPECT_DOUBLE_EQ(previous, 1.0);
  EXPECT_EQ(progress.last().at(2).toLongLong(), payloadSize);
}

TEST_F(ModelDownloadTest, TaskCancelsAndResumesLater) {
  ModelDownloadTask task(
      ModelStore(dir.filePath("models"), QUrl(serverUrl + "/slow"), std::span(&variant, 1)),
      variantId);
  QSignalSpy progress(&task, &ModelDownloadTask::progress);
  QSignalSpy cancelled(&task, &ModelDownloadTask::cancelled);
  QSignalSpy ended(&task, &ModelDownloadTask::finished);
  task.start();
  ASSERT_TRUE(progress.wait(10'000));
  task.cancel();
  ASSERT_TRUE(cancelled.wait(10'000));
  EXPECT_TRUE(ended.isEmpty());
  EXPECT_FALSE(variantFolderExists());
  EXPECT_GT(QFileInfo(partPath()).size(), 0);  // kept for the next start

  // A second task on the same variant while the first one runs (the loader after the
  // walkthrough, say) does not write the file too: it follows the first and gets its file.
  task.start();
  ASSERT_TRUE(progress.wait(10'000));  // it holds the part file now
  ModelDownloadTask second(store(), variantId);
  QSignalSpy followed(&second, &ModelDownloadTask::finished);
  QSignalSpy refused(&second, &ModelDownloadTask::failed);
  second.start();
  ASSERT_TRUE(followed.wait(60'000))
      << (refused.isEmpty() ? std::string() : refused.at(0).at(0).toString().toStdString());
  EXPECT_EQ(followed.at(0).at(0).toString(), installedPath());
  EXPECT_EQ(readAll(installedPath()), payload);
  ASSERT_TRUE(ended.wait(60'000) || !ended.isEmpty());
}

// A task the user discards stops without the owner waiting, and its partial file goes.
TEST_F(ModelDownloadTest, DiscardedTaskRemovesItsPartialFile) {
  ModelDownloadTask task(
      ModelStore(dir.filePath("models"), QUrl(serverUrl + "/slow"), std::span(&variant, 1)),
      variantId);
  QSignalSpy progress(&task, &ModelDownloadTask::progress);
  QSignalSpy cancelled(&task, &ModelDownloadTask::cancelled);
  task.start();
  ASSERT_TRUE(progress.wait(10'000));
  task.discard();
  ASSERT_TRUE(cancelled.wait(10'000));
  EXPECT_FALSE(QFileInfo::exists(partPath()));
  EXPECT_FALSE(variantFolderExists());
}

// The checksum's answer must come over HTTPS (or from this machine): a redirect to plain
// HTTP elsewhere is refused before anything is fetched from there.
TEST_F(ModelDownloadTest, RefusesARedirectToPlainHttp) {
  ModelDownload job;
  job.url = QUrl(serverUrl + "/redirect-to-http/ggml-test.bin");
  job.destination = dir.filePath("models/x/ggml-test.bin");
  job.partPath = dir.filePath("models/x.download");
  try {
    ModelDownloader().download(job);
    ADD_FAILURE() << "no error";
  } catch (const ModelDownloadException& e) {
    EXPECT_EQ(e.error(), ModelDownloadError::insecureAddress) << e.what();
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("http://example.org/")) << e.what();
  }
  EXPECT_FALSE(QFileInfo::exists(job.destination));
}

TEST_F(ModelDownloadTest, TaskFailsWithTheCheckersReason) {
  const QByteArray wrongSha(64, 'c');
  variant = {variantId, "ggml-test.bin", payloadSize, wrongSha.constData()};
  ModelDownloadTask task(store(), variantId);
  QSignalSpy failed(&task, &ModelDownloadTask::failed);
  task.start();
  ASSERT_TRUE(failed.wait(20'000));
  EXPECT_TRUE(failed.at(0).at(0).toString().contains("checksum"));
  EXPECT_FALSE(variantFolderExists());
}

}  // namespace
