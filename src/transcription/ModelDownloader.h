#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>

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
class ModelDownloader {
 public:
  using Progress = std::function<void(const DownloadProgress&)>;
  using StopRequested = std::function<bool()>;

  // transferTimeoutMs: give up when no byte arrives for this long.
  explicit ModelDownloader(int transferTimeoutMs = 60'000) : timeoutMs_(transferTimeoutMs) {}

  // Throws ModelDownloadException.
  void download(const ModelDownload& job, const Progress& progress = {},
                const StopRequested& stopRequested = {}) const;

  // The SHA-256 an ETag-style header value names, as lower-case hex, or empty when the value
  // is not a SHA-256 (weak prefix and quotes are allowed around it).
  static QByteArray sha256FromEtag(const QByteArray& value);

 private:
  struct Expected {
    qint64 size = 0;
    QByteArray sha256;
  };
  Expected publishedChecksum(const QUrl& url, Expected known) const;
  int timeoutMs_;
};

}  // namespace murmelo
