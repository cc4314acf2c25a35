#pragma once

#include "history/TranscriptionRecord.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

struct sqlite3;

namespace murmelo {

class RecordQuery;

// The history database: one SQLite file holding every TranscriptionRecord, used from the
// main thread only. The application creates one and keeps it for the whole run.
//
// A file that cannot be opened (corrupt, damaged pages, unreadable, written by a newer
// version) is reported and left exactly as it was; new records then go to a fresh file
// beside it (`freshFilePath`), which later runs open again while the first stays unusable,
// so no dictation is lost. Only when that fails too does the store stay closed: every call
// fails with `unavailable` and queries are empty. A file another program held locked at
// start-up is tried again at the next save.
//
// The database and its folder are the owner's alone (0600 and 0700), whatever the umask.
class Persistence : public QObject {
  Q_OBJECT
 public:
  enum class Error { unavailable, openFailed, saveFailed, notFound, deleteFailed, readFailed };
  struct Failure {
    Error error;
    QString description;
  };

  explicit Persistence(QString filePath, QObject* parent = nullptr);
  ~Persistence() override;
  Persistence(const Persistence&) = delete;
  Persistence& operator=(const Persistence&) = delete;

  // $XDG_DATA_HOME/Murmelo/history.sqlite (~/.local/share/... when unset).
  static QString defaultFilePath();

  const QString& filePath() const { return path_; }
  // history.sqlite -> history.fresh.sqlite: where records go while the file cannot be used.
  static QString freshFilePath(const QString& filePath);
  bool usesFreshFile() const { return inFreshFile_; }
  // The folder beside the database where recordings live; audio files are deleted with
  // their record only when they lie inside it.
  QString recordingsFolder() const;

  bool isOpen() const { return db_ != nullptr; }
  // Why the file could not be used (the store may still be open, on the fresh file).
  const std::optional<Failure>& openFailure() const { return openFailure_; }
  // "Failed to create ModelContainer: " + the reason, or empty when the file is in use.
  QString openFailureMessage() const;

  // For start-up, before any recording: makes the recordings folder and its files the
  // owner's alone, and deletes the recordings no record names (a dictation that ended
  // without a record, a run that ended mid-dictation), which nothing could show or delete.
  // Deletes nothing unless the history file itself is open: a file set aside has records too.
  void sweepRecordings();

  // Saves the record at once. Fails on a duplicate id or a write error; nothing is kept then.
  std::optional<Failure> insert(const TranscriptionRecord& record);
  // Removes the record, then its audio file (a file that cannot be removed is only logged).
  std::optional<Failure> deleteRecord(const QString& id);
  // Gives a record a new transcript of the same recording: its text, character count and
  // the model that made it change; id, time, audio and app stay.
  std::optional<Failure> replaceTranscript(const QString& id, const QString& text,
                                           const QString& modelName);

  QList<TranscriptionRecord> fetchNewestFirst(std::optional<Failure>* failure = nullptr) const;
  std::optional<TranscriptionRecord> record(const QString& id) const;

  // A live list of every record, newest first, owned by `holder` (or by the caller when
  // null). It follows inserts and deletions made through this store.
  RecordQuery* allRecordsNewestFirst(QObject* holder = nullptr);

 signals:
  void recordsChanged();

 private:
  std::optional<Failure> open(const QString& file);
  void openFreshFile();
  // Opens now when the file was locked at start-up; true when the store is open.
  bool reopenIfLockedBefore();
  std::optional<Failure> prepareSchema();
  std::optional<QString> damageFound() const;
  std::optional<qint64> queryInteger(const char* sql) const;
  std::optional<QSet<QString>> namedRecordings() const;
  void deleteAudioFile(const QString& audioPath) const;
  Failure lastFailure(Error error) const;

  QString path_;
  sqlite3* db_ = nullptr;
  std::optional<Failure> openFailure_;
  bool retryOpen_ = false;
  bool inFreshFile_ = false;
};

}  // namespace murmelo
