/*
 * Tests the downloader's helpers and the checks it makes before fetching any byte: reading a
 * SHA-256 from an ETag header, allowing only HTTPS or loopback addresses, refusing a job the disk
 * cannot hold, and formatting byte counts. Each refusal comes back as a ModelDownloadException
 * carrying an error kind and a message.
 */
#include "transcription/ModelDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(ModelDownloaderTest, ReadsASha256FromEtagHeaders) {
  const QByteArray sha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // An ETag yields a digest only when exactly 64 hex digits remain after trimming spaces, a weak
  // W/ prefix and quotes. The digest is returned in lower case, and anything else gives an empty
  // result.
  const std::vector<std::pair<QByteArray, QByteArray>> cases{
      {sha, sha},
      {'"' + sha + '"', sha},
      {"W/\"" + sha + '"', sha},
      {" \"" + sha.toUpper() + "\" ", sha},
      {"\"6b1e5cd2-6\"", ""},          // a plain server's ETag
      {'"' + sha.left(40) + '"', ""},  // a SHA-1 (git blob) is not enough
      {'"' + sha.left(63) + "g\"", ""},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ModelDownloader::sha256FromEtag(value), expected) << value.toStdString();
  }
}

TEST(ModelDownloaderTest, OnlyHttpsOrThisMachine) {
  // Plain HTTP passes only to this machine (any 127.x address, localhost, ::1), and other schemes
  // never pass.
  const std::vector<std::pair<const char*, bool>> cases{
      {"https://huggingface.co/x", true}, {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},       {"http://[::1]:9/x", true},
      {"http://127.8.9.10/x", true},      {"http://huggingface.co/x", false},
      {"http://10.0.0.1/x", false},       {"ftp://127.0.0.1/x", false},
      {"file:///tmp/x", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(ModelDownloader::isAllowedAddress(QUrl(url)), allowed) << url;
  }
  QTemporaryDir dir;
  ModelDownload job{QUrl("http://models.example.org/ggml-tiny.bin"),
                    dir.filePath("m/ggml-tiny.bin"), dir.filePath("m.download"), 10,
                    QByteArray(64, 'a')};
  try {
    ModelDownloader().download(job);
    ADD_FAILURE() << "plain HTTP accepted";
  } catch (const ModelDownloadException& e) {
    EXPECT_EQ(e.error(), ModelDownloadError::insecureAddress);
  }
}

// Too little room is found out before a byte is fetched (the address is a closed port: any
// attempt to connect would fail differently), says how much is missing, and leaves nothing.
TEST(ModelDownloaderTest, RefusesADownloadTheDiskCannotHold) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("models")));
  QString askedAbout;
  // The function given here answers the free-space query with 120,000,000 bytes and records the
  // folder it was asked about.
  const ModelDownloader downloader(1000, [&](const QString& folder) {
    askedAbout = folder;
    return qint64(120'000'000);
  });
  ModelDownload job{QUrl("http://127.0.0.1:9/ggml-small.bin"),
                    dir.filePath("models/openai_whisper-small/ggml-small.bin"),
                    dir.filePath("models/openai_whisper-small.download"), 487'601'967,
                    QByteArray(64, 'a')};
  try {
    downloader.download(job);
    ADD_FAILURE() << "no error";
  } catch (const ModelDownloadException& e) {
    EXPECT_EQ(e.error(), ModelDownloadError::diskFull);
    // Worked example: 487,601,967 bytes shows as 488 MB, 120,000,000 as 120 MB, and the shortfall
    // is 488 − 120 = 368 MB.
    EXPECT_EQ(QString::fromUtf8(e.what()),
              "Not enough disk space for the model: it needs 488 MB, and 120 MB is free. Free up "
              "368 MB more and try again.");
  }
  // Space is asked about for the models folder, which exists, because the refusal leaves the
  // variant folder uncreated.
  EXPECT_EQ(askedAbout, dir.filePath("models"));
  EXPECT_FALSE(QFileInfo::exists(job.partPath));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(job.destination).absolutePath()));
}

TEST(ModelDownloaderTest, SizeTexts) {
  // Megabytes are decimal and whole, with a single byte still showing as 1 MB. Gigabytes get one
  // rounded decimal, so 1,533,763,059 gives 1.5 GB.
  const std::vector<std::pair<qint64, QString>> cases{{77'691'713, "78 MB"},
                                                      {147'951'465, "148 MB"},
                                                      {1'533'763'059, "1.5 GB"},
                                                      {3'095'033'483, "3.1 GB"},
                                                      {1, "1 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ModelDownloader::sizeText(bytes), text);
}

}  // namespace
