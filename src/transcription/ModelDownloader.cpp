#include "transcription/ModelDownloader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace murmelo {
namespace {

using Error = ModelDownloadError;

// What the network may read ahead of the part file. Without a bound, a disk slower than the
// network (or a busy thread) lets a gigabyte model pile up in memory, and a stop request
// finds the whole file already received.
constexpr qint64 kReadAheadBytes = 1 << 20;

[[noreturn]] void fail(Error error, const QString& message) {
  throw ModelDownloadException(error, message);
}

QNetworkRequest makeRequest(const QUrl& url, int timeoutMs) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("Murmelo/%1").arg(QCoreApplication::applicationVersion()));
  request.setTransferTimeout(timeoutMs);
  return request;
}

int statusOf(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString statusLine(const QNetworkReply* reply) {
  return QStringLiteral("%1 %2")
      .arg(statusOf(reply))
      .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

QString insecureMessage(const QUrl& url) {
  return QStringLiteral("Models are fetched only over HTTPS; %1 is not").arg(url.toString());
}

// Waits for the reply, looking for a stop request every 50 ms: a server that does not
// answer must not keep the caller waiting. Returns false when stopped (the reply aborted).
bool awaitReply(QNetworkReply* reply, const ModelDownloader::StopRequested& stopRequested) {
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  bool stopped = false;
  QTimer stopCheck;
  QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
    if (!stopRequested || !stopRequested()) return;
    stopped = true;
    reply->abort();
    loop.quit();
  });
  stopCheck.start(50);
  if (!reply->isFinished()) loop.exec();
  return !stopped;
}

[[noreturn]] void failStopped() {
  fail(Error::cancelled, QStringLiteral("The model download was stopped"));
}

void ensureFreeSpace(const ModelDownloader::FreeSpace& freeSpace, const QString& partPath,
                     qint64 needed) {
  if (needed <= 0 || !freeSpace) return;
  const qint64 free = freeSpace(QFileInfo(partPath).absolutePath());
  if (free < 0 || free >= needed) return;
  fail(Error::diskFull,
       QStringLiteral("Not enough disk space for the model: it needs %1, and %2 is free. Free "
                      "up %3 more and try again.")
           .arg(ModelDownloader::sizeText(needed), ModelDownloader::sizeText(free),
                ModelDownloader::sizeText(needed - free)));
}

// "bytes 100-199/1000" → first byte and whole size; nullopt when malformed.
struct ContentRange {
  qint64 first = 0;
  qint64 total = 0;
};
std::optional<ContentRange> parseContentRange(const QByteArray& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^bytes\s+(\d+)-(\d+)/(\d+)$)"));
  const auto match = pattern.match(QString::fromLatin1(value.trimmed()));
  if (!match.hasMatch()) return std::nullopt;
  return ContentRange{match.captured(1).toLongLong(), match.captured(3).toLongLong()};
}

// The part file and the running hash of everything in it.
class PartFile {
 public:
  explicit PartFile(const QString& path) : file_(path), hash_(QCryptographicHash::Sha256) {}

  // Opens the part, keeping what an earlier attempt left unless it is bigger than the file
  // can be. Returns the number of bytes kept.
  qint64 open(qint64 expectedSize, const ModelDownloader::StopRequested& stopRequested) {
    const QFileInfo info(file_.fileName());
    qint64 kept = info.isFile() ? info.size() : 0;
    if (expectedSize > 0 && kept > expectedSize) kept = 0;
    if (kept > 0 && !hashExisting(kept, stopRequested)) kept = 0;
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                      (kept > 0 ? QIODevice::Append : QIODevice::Truncate);
    if (!file_.open(mode)) {
      fail(Error::writeFailed, QStringLiteral("Cannot write the model file %1: %2")
                                   .arg(file_.fileName(), file_.errorString()));
    }
    size_ = kept;
    return kept;
  }

  // Drops everything written so far (the server sent the whole file instead of the rest).
  bool restart() {
    hash_.reset();
    size_ = 0;
    return file_.resize(0) && file_.seek(0);
  }

  bool append(const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
      const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += n;
    }
    hash_.addData(bytes);
    size_ += bytes.size();
    return true;
  }

  // Flushes the bytes to the disk so that a rename can never leave a short file behind.
  bool sync() { return file_.flush() && ::fsync(file_.handle()) == 0; }
  void close() { file_.close(); }
  void remove() {
    file_.close();
    QFile::remove(file_.fileName());
  }

  qint64 size() const { return size_; }
  QByteArray sha256() const { return hash_.result().toHex(); }
  QString errorString() const { return file_.errorString(); }
  QString path() const { return file_.fileName(); }

 private:
  // Reading back a part of a gigabyte takes seconds: a stop request is looked at per megabyte.
  bool hashExisting(qint64 bytes, const ModelDownloader::StopRequested& stopRequested) {
    QFile existing(file_.fileName());
    if (!existing.open(QIODevice::ReadOnly)) return false;
    qint64 left = bytes;
    while (left > 0) {
      if (stopRequested && stopRequested()) failStopped();
      const QByteArray chunk = existing.read(std::min<qint64>(left, 1 << 20));
      if (chunk.isEmpty()) return false;
      hash_.addData(chunk);
      left -= chunk.size();
    }
    return true;
  }

  QFile file_;
  QCryptographicHash hash_;
  qint64 size_ = 0;
};

// One GET of the file (or of its rest), streamed into the part file.
class Transfer {
 public:
  Transfer(PartFile& part, qint64& expectedSize, int timeoutMs,
           const ModelDownloader::Progress& progress,
           const ModelDownloader::StopRequested& stopRequested,
           const ModelDownloader::FreeSpace& freeSpace)
      : part_(part),
        expectedSize_(expectedSize),
        timeoutMs_(timeoutMs),
        progress_(progress),
        stopRequested_(stopRequested),
        freeSpace_(freeSpace) {}

  // Runs the request to its end; returns the failure, if any.
  std::optional<ModelDownloadException> run(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkRequest request = makeRequest(url, timeoutMs_);
    const qint64 offset = part_.size();
    if (offset > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(kReadAheadBytes);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl& target) {
      if (ModelDownloader::isAllowedAddress(target)) {
        emit reply->redirectAllowed();
      } else {
        stop(reply, Error::insecureAddress, insecureMessage(target));
      }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] { onData(reply, offset); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A stalled connection delivers no data to notice a stop request with: look regularly.
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
      if (!failure_ && stopRequested_ && stopRequested_()) {
        stop(reply, Error::cancelled, QStringLiteral("The model download was stopped"));
      }
    });
    stopCheck.start(100);
    loop.exec();
    if (!failure_ && !started_) checkResponse(reply, offset);
    if (!failure_ && reply->error() != QNetworkReply::NoError) {
      failure_.emplace(
          Error::network,
          QStringLiteral("The model download was interrupted: %1").arg(reply->errorString()));
    }
    if (!failure_ && reply->isReadable()) onData(reply, offset);
    delete reply;
    return failure_;
  }

 private:
  void stop(QNetworkReply* reply, Error error, const QString& message) {
    failure_.emplace(error, message);
    reply->abort();
  }

  // Decides from the status line and headers what the body is; false stops the transfer.
  bool checkResponse(QNetworkReply* reply, qint64 offset) {
    started_ = true;
    const int status = statusOf(reply);
    if (status == 206) {
      const auto range = parseContentRange(reply->rawHeader("Content-Range"));
      if (!range || range->first != offset) {
        // Resuming at any other place would splice unrelated bytes: start again next time.
        part_.remove();
        stop(reply, Error::network,
             QStringLiteral("The model server resumed the download at the "
                            "wrong place; it will start over"));
        return false;
      }
      return takeTotal(reply, range->total);
    }
    if (status == 200) {
      if (offset > 0 && !part_.restart()) {
        stop(reply, Error::writeFailed,
             QStringLiteral("Cannot write the model file %1: %2")
                 .arg(part_.path(), part_.errorString()));
        return false;
      }
      return takeTotal(reply, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    }
    if (status == 416) {
      // The part already reaches past the end of the file on the server.
      part_.remove();
      stop(reply, Error::sizeMismatch,
           QStringLiteral("The partly downloaded model file does not fit the file on the "
                          "server; it was deleted"));
      return false;
    }
    if (status != 0) {
      stop(reply, Error::server,
           QStringLiteral("The model server answered %1 for %2")
               .arg(statusLine(reply), reply->url().toString()));
      return false;
    }
    return true;  // no HTTP status: the network error is reported when the reply finishes
  }

  bool takeTotal(QNetworkReply* reply, qint64 total) {
    if (expectedSize_ == 0 && total > 0) {
      expectedSize_ = total;
      try {
        ensureFreeSpace(freeSpace_, part_.path(), total - part_.size());
      } catch (const ModelDownloadException& e) {
        stop(reply, e.error(), QString::fromUtf8(e.what()));
        return false;
      }
    }
    if (total > 0 && total != expectedSize_) {
      stop(reply, Error::sizeMismatch,
           QStringLiteral("The model file on the server has %1 bytes instead of %2")
               .arg(total)
               .arg(expectedSize_));
      return false;
    }
    return true;
  }

  void onData(QNetworkReply* reply, qint64 offset) {
    if (failure_) return;
    if (!started_ && !checkResponse(reply, offset)) return;
    if (stopRequested_ && stopRequested_()) {
      stop(reply, Error::cancelled, QStringLiteral("The model download was stopped"));
      return;
    }
    const QByteArray bytes = reply->readAll();
    if (expectedSize_ > 0 && part_.size() + bytes.size() > expectedSize_) {
      part_.remove();
      stop(reply, Error::sizeMismatch,
           QStringLiteral("The model server sent more than the %1 bytes of the file")
               .arg(expectedSize_));
      return;
    }
    if (!part_.append(bytes)) {
      stop(reply, Error::writeFailed,
           QStringLiteral("Cannot write the model file %1: %2")
               .arg(part_.path(), part_.errorString()));
      return;
    }
    if (progress_) progress_({part_.size(), expectedSize_});
  }

  PartFile& part_;
  qint64& expectedSize_;
  int timeoutMs_;
  const ModelDownloader::Progress& progress_;
  const ModelDownloader::StopRequested& stopRequested_;
  const ModelDownloader::FreeSpace& freeSpace_;
  bool started_ = false;
  std::optional<ModelDownloadException> failure_;
};

void install(PartFile& part, const QString& destination) {
  if (!part.sync()) {
    fail(Error::writeFailed,
         QStringLiteral("Cannot write the model file %1: %2").arg(part.path(), part.errorString()));
  }
  part.close();
  const QString folder = QFileInfo(destination).absolutePath();
  if (!QDir().mkpath(folder)) {
    fail(Error::writeFailed, QStringLiteral("Cannot create the model folder %1").arg(folder));
  }
  // rename() replaces atomically, so the destination is either absent or complete.
  if (std::rename(QFile::encodeName(part.path()).constData(),
                  QFile::encodeName(destination).constData()) != 0) {
    fail(Error::writeFailed, QStringLiteral("Cannot move the model file to %1: %2")
                                 .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
  }
}

}  // namespace

QByteArray ModelDownloader::sha256FromEtag(const QByteArray& value) {
  QByteArray text = value.trimmed();
  if (text.startsWith("W/")) text = text.mid(2);
  if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
    text = text.mid(1, text.size() - 2);
  static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
  if (!hex.match(QString::fromLatin1(text)).hasMatch()) return {};
  return text.toLower();
}

ModelDownloader::ModelDownloader(int transferTimeoutMs, FreeSpace freeSpace)
    : timeoutMs_(transferTimeoutMs), freeSpace_(std::move(freeSpace)) {
  if (!freeSpace_) {
    freeSpace_ = [](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); };
  }
}

bool ModelDownloader::isAllowedAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QString host = url.host().toLower();
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString ModelDownloader::sizeText(qint64 bytes) {
  if (bytes >= 1'000'000'000) return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(std::max<qint64>(1, (bytes + 500'000) / 1'000'000));
}

ModelDownloader::Expected ModelDownloader::publishedChecksum(
    const QUrl& url, Expected known, const StopRequested& stopRequested) const {
  QNetworkAccessManager network;
  QUrl current = url;
  // The hub answers a file request with a redirect to its storage; the checksum and size of
  // the file are headers of that first answer, so redirects are followed by hand.
  for (int hop = 0; hop < 5; ++hop) {
    // A checksum from a plain HTTP answer could have been swapped along the way.
    if (!isAllowedAddress(current)) fail(Error::insecureAddress, insecureMessage(current));
    QNetworkRequest request = makeRequest(current, timeoutMs_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.head(request));
    if (!awaitReply(reply.get(), stopRequested)) failStopped();
    const int status = statusOf(reply.get());
    if (status == 0) {
      fail(Error::network,
           QStringLiteral("Cannot reach the model server: %1").arg(reply->errorString()));
    }
    if (status >= 400) {
      fail(Error::server, QStringLiteral("The model server answered %1 for %2")
                              .arg(statusLine(reply.get()), current.toString()));
    }
    QByteArray sha = sha256FromEtag(reply->rawHeader("X-Linked-Etag"));
    if (sha.isEmpty()) sha = sha256FromEtag(reply->rawHeader("ETag"));
    if (!sha.isEmpty()) {
      known.sha256 = sha;
      if (known.size == 0) {
        known.size =
            reply->hasRawHeader("X-Linked-Size")
                ? reply->rawHeader("X-Linked-Size").toLongLong()
                : (status < 300 ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                : 0);
      }
      return known;
    }
    const QUrl next = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status >= 400 || next.isEmpty()) break;
    current = current.resolved(next);
  }
  return known;
}

// The catalogue's digest decides; the server's published one is a cross-check that catches a
// file replaced on the server before its bytes are fetched.
void ModelDownloader::crossCheck(const ModelDownload& job, const Expected& expected,
                                 const StopRequested& stopRequested) const {
  const Expected published = publishedChecksum(job.url, expected, stopRequested);
  if (published.sha256 == expected.sha256) return;
  fail(Error::checksumMismatch,
       QStringLiteral("The model server offers another file than %1 (checksum %2, expected %3); "
                      "nothing was downloaded")
           .arg(QFileInfo(job.destination).fileName(), QString::fromLatin1(published.sha256),
                QString::fromLatin1(expected.sha256)));
}

// Waits while another download holds the part file. False when that one installed the model
// meanwhile; true once the lock is this download's. A lock that cannot be taken for another
// reason than a holder (an unwritable folder) fails.
bool ModelDownloader::awaitLock(QLockFile& lock, const ModelDownload& job, const Progress& progress,
                                const StopRequested& stopRequested) {
  while (!lock.tryLock(lockPollMs)) {
    if (lock.error() != QLockFile::LockFailedError) {
      fail(Error::busy, QStringLiteral("The model %1 cannot be downloaded: its lock file %2 "
                                       "cannot be written")
                            .arg(QFileInfo(job.destination).fileName(), lock.fileName()));
    }
    if (QFileInfo(job.destination).isFile()) return false;
    if (stopRequested && stopRequested()) failStopped();
    if (progress && job.expectedSize > 0) {
      progress(DownloadProgress{QFileInfo(job.partPath).size(), job.expectedSize});
    }
  }
  return !QFileInfo(job.destination).isFile();
}

void ModelDownloader::download(const ModelDownload& job, const Progress& progress,
                               const StopRequested& stopRequested) const {
  if (!isAllowedAddress(job.url)) fail(Error::insecureAddress, insecureMessage(job.url));
  const QString folder = QFileInfo(job.partPath).absolutePath();
  if (!QDir().mkpath(folder)) {
    fail(Error::writeFailed, QStringLiteral("Cannot create the folder %1").arg(folder));
  }
  // One download per file, whoever asks: the walkthrough, the model tab, the loader and
  // `murmelo models download` may all want the same model at once. The first writes the part
  // file under its lock; the others follow its progress and take the installed file.
  QLockFile lock(job.partPath + QStringLiteral(".lock"));
  if (!awaitLock(lock, job, progress, stopRequested)) return;  // the other one installed it

  Expected expected{job.expectedSize, sha256FromEtag(job.expectedSha256)};
  const bool pinned = !expected.sha256.isEmpty();
  if (!pinned) expected = publishedChecksum(job.url, expected, stopRequested);
  if (expected.sha256.isEmpty()) {
    fail(Error::checksumUnknown,
         QStringLiteral("No checksum is published for %1, so it cannot be verified and was not "
                        "downloaded")
             .arg(job.url.toString()));
  }

  if (expected.size > 0) {
    const QFileInfo existing(job.partPath);
    const qint64 kept = existing.isFile() && existing.size() <= expected.size ? existing.size() : 0;
    ensureFreeSpace(freeSpace_, job.partPath, expected.size - kept);
  }
  if (pinned) crossCheck(job, expected, stopRequested);
  PartFile part(job.partPath);
  part.open(expected.size, stopRequested);
  if (expected.size == 0 || part.size() < expected.size) {
    Transfer transfer(part, expected.size, timeoutMs_, progress, stopRequested, freeSpace_);
    if (auto failure = transfer.run(job.url)) throw *failure;
  }
  if (expected.size > 0 && part.size() != expected.size) {
    fail(Error::network, QStringLiteral("The model download ended after %1 of %2 bytes")
                             .arg(part.size())
                             .arg(expected.size));
  }
  if (part.sha256() != expected.sha256) {
    part.remove();
    fail(Error::checksumMismatch,
         QStringLiteral("The downloaded model file does not match its published checksum "
                        "and was deleted"));
  }
  install(part, job.destination);
}

}  // namespace murmelo
