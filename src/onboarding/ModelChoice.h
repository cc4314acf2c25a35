#pragma once

#include "platform/speech/EncoderSpeedProbe.h"
#include "transcription/ModelStore.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace murmelo {

class ModelDownloadTask;
class Preferences;
class TranscriptionService;

// The walkthrough's model choice: which catalogue entry is chosen, stored as the model
// preference, the download that installs it, and how long each model would make a
// dictation wait on this machine. Outlives the model page, so a download goes on while the
// user moves between pages or closes the walkthrough. Nothing is downloaded until the user
// says so; choosing another entry abandons the download of the last one at once (its worker
// stops in the background and its partial file is kept, to resume when it is chosen again).
class ModelChoice : public QObject {
  Q_OBJECT
 public:
  // installed: on disk (and, with an engine, the model it transcribes with); loading: on
  // disk while the engine makes it ready.
  enum class Status { notDownloaded, downloading, loading, installed, failed };

  // `engine` (may be null) is told when a download ends, so a chosen model is used at once.
  // `languageCode` is the user's language, which the recommended model must speak.
  ModelChoice(Preferences& preferences, ModelStore store, TranscriptionService* engine = nullptr,
              QObject* parent = nullptr, QString languageCode = {});
  ~ModelChoice() override;

  // The entry of the model preference when it is one of the catalogue's, else the
  // recommended one (not stored until the user chooses).
  QString selectedID() const;
  // Chooses an entry; its variant becomes the model preference once it is installed.
  void select(const QString& id);
  // Downloads the selected entry unless it is installed (again, after a failure).
  void download();
  // Stops the download; its partial file is kept to resume later.
  void cancel();
  // Stores the selected entry as the model preference (the walkthrough's finish: the
  // recommended model counts as chosen when the user left it as it was).
  void commit();

  // This machine's speed at each family's encoder, from the engine's probe: sets each
  // entry's estimate and the recommendation, which is also selected while the user has
  // chosen nothing.
  void setEngineSpeed(const EngineSpeed& speed);
  QString recommendedID() const { return recommendedID_; }
  // The estimated wait for a typical dictation with the entry, in seconds; 0 while unknown.
  double estimateSeconds(const QString& id) const;

  Status status() const;
  bool isInstalled(const QString& id) const;
  double fraction() const { return fraction_; }  // while downloading, 0 to 1
  // Why the selected entry is not ready: its download's failure or the engine's.
  QString failure() const;

 signals:
  void changed();

 private:
  QString variantOf(const QString& id) const;
  void startDownload(const QString& variant);
  void abandonDownload();
  void downloadEnded();

  Preferences& preferences_;
  ModelStore store_;
  TranscriptionService* engine_;
  QString selectedID_;
  QString recommendedID_;
  QString languageCode_;
  bool userChose_ = false;
  std::vector<double> estimates_;  // catalogue order
  std::unique_ptr<ModelDownloadTask> task_;
  double fraction_ = 0;
  QString failure_;  // the last failure of the selected entry's download
};

}  // namespace murmelo
