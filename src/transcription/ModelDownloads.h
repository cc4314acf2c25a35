#pragma once

#include "transcription/ModelDownloadTask.h"
#include "transcription/ModelStore.h"

#include <QObject>
#include <map>
#include <memory>

namespace murmelo {

class TranscriptionService;

// The downloads a window started, one task per variant, kept while the window lives so that
// leaving and reopening a page finds a running download where it was.
class ModelDownloads : public QObject {
  Q_OBJECT
 public:
  // `engine` (may be null) is told when a model is installed, so a chosen one is used at once.
  explicit ModelDownloads(ModelStore store, TranscriptionService* engine = nullptr,
                          QObject* parent = nullptr);

  const ModelStore& store() const { return store_; }
  // The variant's task, made on first use.
  ModelDownloadTask& task(const QString& variantId);
  bool isRunning(const QString& variantId) const;

 signals:
  // A variant finished downloading and is now installed.
  void installed(const QString& variantId);

 private:
  ModelStore store_;
  TranscriptionService* engine_;
  std::map<QString, std::unique_ptr<ModelDownloadTask>> tasks_;
};

}  // namespace murmelo
