/*
 * Maps variant ids to folders, file paths and hub download addresses under one models folder, with
 * environment variables able to replace both roots. ensureModel joins these pieces: it returns an
 * existing file at once, otherwise it builds a ModelDownload from the variant's row and blocks
 * until ModelDownloader has installed the file or thrown.
 */
#include "transcription/ModelStore.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace murmelo {

ModelStore::ModelStore(QString modelsFolder, QUrl hubBaseUrl,
                       std::span<const ModelVariant> variants)
    : folder_(std::move(modelsFolder)), hubBaseUrl_(std::move(hubBaseUrl)), variants_(variants) {}

QString ModelStore::defaultModelsFolder() {
  const QString overridden = qEnvironmentVariable("MURMELO_MODELS_DIR");
  // An empty variable counts as unset, so the documents-folder path is used.
  if (!overridden.isEmpty()) return overridden;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
         QStringLiteral("/huggingface/models/") + QLatin1String(modelRepositoryOwner) +
         QLatin1Char('/') + QLatin1String(modelRepositoryName);
}

QUrl ModelStore::defaultHubBaseUrl() {
  const QString overridden = qEnvironmentVariable("MURMELO_MODEL_BASE_URL");
  return QUrl(overridden.isEmpty() ? QStringLiteral("https://huggingface.co") : overridden);
}

ModelStore ModelStore::standard() {
  return ModelStore(defaultModelsFolder(), defaultHubBaseUrl());
}

// Linear search; the first row with an equal id wins, and an unknown id gives nullptr.
const ModelVariant* ModelStore::find(const QString& id) const {
  for (const ModelVariant& variant : variants_) {
    if (id == QLatin1String(variant.id)) return &variant;
  }
  return nullptr;
}

QString ModelStore::variantFolder(const QString& id) const {
  return folder_ + QLatin1Char('/') + id;
}

QString ModelStore::modelPath(const ModelVariant& variant) const {
  return variantFolder(QLatin1String(variant.id)) + QLatin1Char('/') +
         QLatin1String(variant.fileName);
}

QUrl ModelStore::downloadUrl(const ModelVariant& variant) const {
  QUrl url = hubBaseUrl_;
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += QStringLiteral("%1/resolve/main/%2")
              .arg(QLatin1String(variant.repository), QLatin1String(variant.fileName));
  url.setPath(path);
  return url;
}

QString ModelStore::partPath(const QString& id) const {
  // A file, which the installed-model list ignores.
  return folder_ + QLatin1Char('/') + id + QStringLiteral(".download");
}

void ModelStore::removePartial(const QString& id) const {
  const QString part = partPath(id);
  QLockFile lock(part + QStringLiteral(".lock"));
  // tryLock(0) fails at once while another holder has this lock file, so a part file being written
  // stays. The lock is released when it goes out of scope.
  if (lock.tryLock(0)) QFile::remove(part);
}

QString ModelStore::installedModelPath(const QString& id) const {
  const ModelVariant* variant = find(id);
  if (!variant) return {};
  const QString path = modelPath(*variant);
  // Empty both for an unknown id and for a known variant whose file is absent.
  return QFileInfo(path).isFile() ? path : QString();
}

QString ModelStore::ensureModel(const QString& id, const ModelDownloader::Progress& progress,
                                const ModelDownloader::StopRequested& stopRequested) const {
  const ModelVariant* variant = find(id);
  if (!variant) {
    throw ModelDownloadException(ModelDownloadError::unknownVariant,
                                 QStringLiteral("Unknown model \"%1\"").arg(id));
  }
  const QString path = modelPath(*variant);
  // An existing file is returned without checking its size or checksum.
  if (QFileInfo(path).isFile()) return path;
  ModelDownload job;
  job.url = downloadUrl(*variant);
  job.destination = path;
  job.partPath = partPath(id);
  // For the Parakeet rows this is 0 and "", so the downloader takes the size and checksum the
  // server states.
  job.expectedSize = variant->sizeBytes;
  job.expectedSha256 = QByteArray(variant->sha256);
  ModelDownloader().download(job, progress, stopRequested);
  return path;
}

}  // namespace murmelo
