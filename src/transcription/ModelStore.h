#pragma once

#include "transcription/InstalledModels.h"
#include "transcription/ModelDownloader.h"
#include "transcription/ModelVariant.h"

#include <QString>
#include <QUrl>
#include <span>

namespace murmelo {

// Where model files live and how a missing one is fetched. Each variant has its own folder,
// named by its identifier, under the models folder; the folder appears only when its file is
// complete and checked, so an existing folder means an installed model. Variants of every
// family and hub repository share the one models folder, so that one listing finds them all;
// only the download address names the variant's own repository.
class ModelStore {
 public:
  ModelStore(QString modelsFolder, QUrl hubBaseUrl,
             std::span<const ModelVariant> variants = modelVariants());

  // The documents folder + "huggingface/models/ggerganov/whisper.cpp"; MURMELO_MODELS_DIR
  // replaces the whole path.
  static QString defaultModelsFolder();
  // https://huggingface.co unless MURMELO_MODEL_BASE_URL names another server (tests, mirrors).
  static QUrl defaultHubBaseUrl();
  static ModelStore standard();

  const QString& folder() const { return folder_; }
  const QUrl& hubBaseUrl() const { return hubBaseUrl_; }
  std::span<const ModelVariant> variants() const { return variants_; }
  const ModelVariant* find(const QString& id) const;
  QString variantFolder(const QString& id) const;
  QString modelPath(const ModelVariant& variant) const;
  QUrl downloadUrl(const ModelVariant& variant) const;
  std::vector<InstalledModel> installed() const { return installedModels(folder_); }

  // Where the variant's bytes collect while it downloads: beside the variant folders, not
  // inside one, since a folder must not appear before its file is complete.
  QString partPath(const QString& id) const;
  // Removes the variant's partial download, unless a download is writing it right now.
  void removePartial(const QString& id) const;

  // The path of the variant's model file when it is installed, else empty (no download).
  QString installedModelPath(const QString& id) const;

  // The path of the variant's model file, downloading it first when it is missing. Throws
  // ModelDownloadException.
  QString ensureModel(const QString& id, const ModelDownloader::Progress& progress = {},
                      const ModelDownloader::StopRequested& stopRequested = {}) const;

 private:
  QString folder_;
  QUrl hubBaseUrl_;
  std::span<const ModelVariant> variants_;
};

}  // namespace murmelo
