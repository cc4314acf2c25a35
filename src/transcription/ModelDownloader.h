#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>

class QLockFile;

namespace murmelo {

enum class ModelDownloadError {
  unknownVariant,    // no such model variant
  network,           // the connection failed or broke off; a later attempt resumes
  server,            // the server answered with an error status
  sizeMismatch,      // the file is not the size it should be
  checksumMismatch,  // the downloaded bytes are not the published file; they were deleted
  checksumUnknown,   // no SHA-256 to check against, so the file is not installed
  writeFailed,       // the file could not be written (disk full, permissions...)
  busy,              // another process is downloading the same file
  cancelled,         // the caller asked to stop; a later attempt resumes
  notInstalled,      // the model is not on disk and was not to be downloaded
  diskFull,          // not enough free space for the file; nothing was fetched
  insecureAddress,   // the address is plain HTTP to another machine
};

class ModelDownloadException : public std::runtime_error {
 public:
  ModelDownloadException(ModelDownloadError error, const QString& message)
      : std::runtime_error(message.toStdString()), error_(error) {}
  ModelDownloadError error() const { return error_; }

 private:
  ModelDownloadError error_;
};

struct DownloadProgress {
  qint64 received = 0;  // bytes of the file on disk so far, including a resumed part
  qint64 total = 0;     // 0 while unknown
  double fraction() const { return total > 0 ? double(received) / double(total) : 0.0; }
};

// What to fetch and where it goes.
struct ModelDownload {
  QUrl url;
  QString destination;        // the finished file; its folder is created only once it is complete
  QString partPath;           // where the bytes collect until they are checked; kept for resuming
  qint64 expectedSize = 0;    // 0: take the server's figure
  QByteArray expectedSha256;  // hex; empty: take the server's published checksum
};

// Downloads one large file over HTTP(S), blocking the calling thread (it runs its own event
// loop, so any thread will do). Bytes go to the part file; an interrupted download resumes
// from it with a range request; the file moves to its destination only when its size and
// SHA-256 match. The expected checksum comes from the caller or, failing that, from the
// server's published checksum of the file (the model hub states it in the X-Linked-Etag
// header of each stored file); a file with no checksum from either is never installed.
//
// The address must be HTTPS, or plain HTTP to this machine (tests, a local mirror); no answer
// may redirect to plain HTTP. A stop request is noticed within a tenth of a second, also while
// the server has not answered yet and while a partial file is read back. Before any byte is
// fetched the free space on the disk is checked against what the file still needs.
class ModelDownloader {
 public:
  using Progress = std::function<void(const DownloadProgress&)>;
  using StopRequested = std::function<bool()>;
  // Bytes free for a new file in the folder.
  using FreeSpace = std::function<qint64(const QString& folder)>;

  // transferTimeoutMs: give up when no byte arrives for this long.
  explicit ModelDownloader(int transferTimeoutMs = 60'000, FreeSpace freeSpace = {});

  // Throws ModelDownloadException.
  void download(const ModelDownload& job, const Progress& progress = {},
                const StopRequested& stopRequested = {}) const;

  // The SHA-256 an ETag-style header value names, as lower-case hex, or empty when the value
  // is not a SHA-256 (weak prefix and quotes are allowed around it).
  static QByteArray sha256FromEtag(const QByteArray& value);
  // Whether a model may be fetched from `url`: HTTPS, or HTTP to a loopback address.
  static bool isAllowedAddress(const QUrl& url);
  // "466 MB", "1.5 GB": decimal units, as disk sizes are given.
  static QString sizeText(qint64 bytes);

 private:
  struct Expected {
    qint64 size = 0;
    QByteArray sha256;
  };
  Expected publishedChecksum(const QUrl& url, Expected known,
                             const StopRequested& stopRequested) const;
  void crossCheck(const ModelDownload& job, const Expected& expected,
                  const StopRequested& stopRequested) const;
  static bool awaitLock(QLockFile& lock, const ModelDownload& job, const Progress& progress,
                        const StopRequested& stopRequested);
  static constexpr int lockPollMs = 250;
  int timeoutMs_;
  FreeSpace freeSpace_;
};

}  // namespace murmelo
