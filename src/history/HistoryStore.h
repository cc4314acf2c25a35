#pragma once

#include "history/TranscriptionRecord.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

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
// fails with `unavailable` and queries are empty. Once the file opens again, the records the
// fresh file took are merged back into it.
//
// Another program may hold the file locked (a backup tool, an open `sqlite3` shell), at
// start-up or at any save: `save` then keeps the change queued, retries it every second and
// shows queued records in queries meanwhile, so a dictation is never lost to a lock.
//
// The database and its folder are the owner's alone (0600 and 0700), whatever the umask.
class HistoryStore : public QObject {
  Q_OBJECT
 public:
  enum class Error { unavailable, openFailed, saveFailed, notFound, deleteFailed, readFailed };
  struct Failure {
    Error error;
    QString description;
    // Another program's lock, a full disk or an I/O error: the same write may work later.
    bool transient = false;
  };

  explicit HistoryStore(QString filePath, QObject* parent = nullptr);
  ~HistoryStore() override;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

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
  // For the user, when the history file is not the one in use: what happened to it, where it
  // is, and where new dictations go. Empty while the file is in use.
  QString setAsideNotice() const;

  // For start-up, before any recording: makes the recordings folder and its files the
  // owner's alone, and deletes the recordings no record names (a dictation cancelled in a
  // way that left its file), which nothing could show or delete. A recording newer than the
  // newest record is kept: its record may be one that could not be saved yet. Deletes nothing
  // unless the history file itself is open: a file set aside has records too.
  void sweepRecordings();

  // Saves the record at once. Fails on a duplicate id or a write error; nothing is kept then.
  std::optional<Failure> insert(const TranscriptionRecord& record);
  // Saves the record, new or changed (matched by id): at once, or, while the file is locked,
  // full or failing to write, queued and retried until it is saved. Fails only when the store
  // is closed for good.
  std::optional<Failure> save(const TranscriptionRecord& record);
  // Removes the record and its audio file like `deleteRecord`, queued like `save` while the
  // file cannot take it.
  void remove(const QString& id);
  // Changes waiting for the file, in the order they were made.
  qsizetype pendingWrites() const { return static_cast<qsizetype>(pending_.size()); }
  // Tries the queued changes now (the retry timer calls this); true when none is left.
  bool flushPending();
  // Removes the record, then its audio file (a file that cannot be removed is only logged).
  std::optional<Failure> deleteRecord(const QString& id);
  // Gives a record a new transcript of the same recording: its text, character count and
  // the model that made it change; id, time, audio and app stay.
  std::optional<Failure> replaceTranscript(const QString& id, const QString& text,
                                           const QString& modelName);

  // Queued records are included, as they will be stored.
  QList<TranscriptionRecord> fetchNewestFirst(std::optional<Failure>* failure = nullptr) const;
  std::optional<TranscriptionRecord> record(const QString& id) const;

  // A live list of every record, newest first, owned by `holder` (or by the caller when
  // null). It follows inserts and deletions made through this store.
  RecordQuery* allRecordsNewestFirst(QObject* holder = nullptr);

 signals:
  void recordsChanged();

 private:
  // A change the file could not take yet: a record to store, or the id of one to remove.
  struct PendingWrite {
    TranscriptionRecord record;
    bool remove = false;
  };

  std::optional<Failure> open(const QString& file);
  void openFreshFile();
  // Copies the records a fresh file took while this one was set aside, then deletes it.
  void mergeFreshFile();
  std::optional<Failure> enqueueOrFail(PendingWrite change);
  std::optional<Failure> write(const PendingWrite& change);
  // The file's rows alone, without the queued changes.
  QList<TranscriptionRecord> storedNewestFirst(std::optional<Failure>* failure) const;
  std::optional<TranscriptionRecord> storedRecord(const QString& id) const;
  std::optional<Failure> upsert(const TranscriptionRecord& record);
  std::optional<Failure> removeNow(const TranscriptionRecord& known);
  void enqueue(PendingWrite change);
  // Whether a failed write may succeed later: a transient failure, or a closed store that
  // retries its open.
  bool mayRetry(const Failure& failure) const;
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
  std::vector<PendingWrite> pending_;
  QTimer retryTimer_;
};

}  // namespace murmelo
