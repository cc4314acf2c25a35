#pragma once

#include "transcription/ModelDownloadTask.h"
#include "transcription/ModelStore.h"

#include <QObject>
#include <map>
#include <memory>

namespace murmelo {

// The downloads a window started, one task per variant, kept while the window lives so that
// leaving and reopening a page finds a running download where it was.
class ModelDownloads : public QObject {
  Q_OBJECT
 public:
  explicit ModelDownloads(ModelStore store, QObject* parent = nullptr);

  const ModelStore& store() const { return store_; }
  // The variant's task, made on first use.
  ModelDownloadTask& task(const QString& variantId);
  bool isRunning(const QString& variantId) const;

 signals:
  // A variant finished downloading and is now installed.
  void installed(const QString& variantId);

 private:
  ModelStore store_;
  std::map<QString, std::unique_ptr<ModelDownloadTask>> tasks_;
};

}  // namespace murmelo
