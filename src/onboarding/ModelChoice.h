#pragma once

#include "transcription/ModelStore.h"

#include <QObject>
#include <QString>
#include <memory>

namespace murmelo {

class ModelDownloadTask;
class Preferences;

// The walkthrough's model choice: which catalogue entry is chosen, stored as the model
// preference, and the download that installs it. Outlives the model page, so a download
// goes on while the user moves between pages or closes the walkthrough.
class ModelChoice : public QObject {
  Q_OBJECT
 public:
  enum class Status { notDownloaded, downloading, installed, failed };

  ModelChoice(Preferences& preferences, ModelStore store, QObject* parent = nullptr);
  ~ModelChoice() override;

  // The entry of the model preference when it is one of the catalogue's, else the
  // recommended one (not stored until the user chooses).
  QString selectedID() const;
  // Chooses an entry: stores its variant as the model preference and starts downloading it
  // unless it is installed. A download of another entry is cancelled (it resumes later).
  void select(const QString& id);
  // Downloads the selected entry (again, after a failure).
  void download();
  void cancel();

  Status status() const;
  bool isInstalled(const QString& id) const;
  double fraction() const { return fraction_; }  // while downloading, 0 to 1
  const QString& failure() const { return failure_; }

 signals:
  void changed();

 private:
  QString variantOf(const QString& id) const;
  void startDownload(const QString& variant);

  Preferences& preferences_;
  ModelStore store_;
  QString selectedID_;
  std::unique_ptr<ModelDownloadTask> task_;
  double fraction_ = 0;
  QString failure_;  // the last failure of the selected entry's download
};

}  // namespace murmelo
