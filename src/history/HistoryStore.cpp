#include "history/HistoryStore.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"
#include "history/RecordQuery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <sqlite3.h>

namespace murmelo {
namespace {

// Version 1 is the first layout of the table below. A file with a larger number was written
// by a newer program and is left alone.
constexpr int schemaVersion = 1;
// How long a call waits for another process that holds the database locked; longer locks are
// waited out by the queue of pending writes, off the caller's back.
constexpr int busyTimeoutMs = 1000;
constexpr int retryIntervalMs = 1000;

constexpr char createSchema[] =
    "CREATE TABLE IF NOT EXISTS TranscriptionRecord ("
    " id TEXT NOT NULL UNIQUE,"
    " createdAt INTEGER NOT NULL,"  // milliseconds since 1970-01-01 UTC
    " text TEXT NOT NULL,"
    " audioPath TEXT NOT NULL,"
    " durationSeconds REAL NOT NULL,"
    " characters INTEGER NOT NULL,"
    " modelName TEXT NOT NULL,"
    " appBundleID TEXT,"
    " appName TEXT);"
    "CREATE INDEX IF NOT EXISTS TranscriptionRecord_createdAt"
    " ON TranscriptionRecord (createdAt);"
    "PRAGMA user_version = 1;";

constexpr char selectColumns[] =
    "SELECT id, createdAt, text, audioPath, durationSeconds, characters, modelName,"
    " appBundleID, appName FROM TranscriptionRecord";

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return status_ == SQLITE_OK; }
  int step() { return sqlite3_step(stmt_); }

  void bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
  }
  void bind(int index, const std::optional<QString>& text) {
    if (text) {
      bind(index, *text);
    } else {
      sqlite3_bind_null(stmt_, index);
    }
  }
  void bind(int index, qint64 number) { sqlite3_bind_int64(stmt_, index, number); }
  void bind(int index, double number) { sqlite3_bind_double(stmt_, index, number); }

  QString text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, column));
  }
  std::optional<QString> optionalText(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
  }
  qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int status_ = SQLITE_ERROR;
};

TranscriptionRecord readRecord(const Statement& row) {
  TranscriptionRecord record;
  record.id = row.text(0);
  record.createdAt = QDateTime::fromMSecsSinceEpoch(row.integer(1), Qt::UTC);
  record.text = row.text(2);
  record.audioPath = row.text(3);
  record.durationSeconds = row.real(4);
  record.characters = row.integer(5);
  record.modelName = row.text(6);
  record.appID = row.optionalText(7);
  record.appName = row.optionalText(8);
  return record;
}

// Binds the nine columns in table order.
void bindRecord(Statement& statement, const TranscriptionRecord& record) {
  statement.bind(1, record.id);
  statement.bind(2, record.createdAt.toMSecsSinceEpoch());
  statement.bind(3, record.text);
  statement.bind(4, record.audioPath);
  statement.bind(5, record.durationSeconds);
  statement.bind(6, record.characters);
  statement.bind(7, record.modelName);
  statement.bind(8, record.appID);
  statement.bind(9, record.appName);
}

}  // namespace

HistoryStore::HistoryStore(QString filePath, QObject* parent)
    : QObject(parent), path_(std::move(filePath)) {
  retryTimer_.setInterval(retryIntervalMs);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { flushPending(); });
  openFailure_ = open(path_);
  if (!openFailure_) {
    mergeFreshFile();
    return;
  }
  log("history unavailable", openFailureMessage());
  if (!retryOpen_) openFreshFile();
}

HistoryStore::~HistoryStore() {
  // A last try for what a lock held back; whatever is still refused is named in the log.
  if (!pending_.empty() && !flushPending()) {
    log("history not saved", QStringLiteral("%1 changes could not be written: the file stayed "
                                            "locked or full")
                                 .arg(pending_.size()));
  }
  sqlite3_close(db_);
}

QString HistoryStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Murmelo/history.sqlite");
}

QString HistoryStore::freshFilePath(const QString& filePath) {
  const QFileInfo info(filePath);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".fresh.") + info.suffix());
}

void HistoryStore::openFreshFile() {
  const QString fresh = freshFilePath(path_);
  if (auto failure = open(fresh)) {
    log("history unavailable", failure->description + "; dictations are not saved");
    return;
  }
  inFreshFile_ = true;
  log("history kept in a fresh file",
      fresh + " takes the new records; " + path_ + " is left as it was");
}

QString HistoryStore::recordingsFolder() const {
  return QFileInfo(path_).absoluteDir().filePath(QStringLiteral("recordings"));
}

QString HistoryStore::openFailureMessage() const {
  if (!openFailure_) return {};
  return "Failed to create ModelContainer: " + openFailure_->description;
}

QString HistoryStore::setAsideNotice() const {
  if (!openFailure_) return {};
  const QString reason = openFailure_->description;
  if (retryOpen_) {
    return QStringLiteral(
               "Another program holds the history file locked (%1). Dictations are "
               "kept and saved as soon as it lets go.")
        .arg(path_);
  }
  if (inFreshFile_) {
    return QStringLiteral(
               "The history file could not be opened: %1. It is kept as it was; new "
               "dictations are saved in %2 and join it once it opens again.")
        .arg(reason, freshFilePath(path_));
  }
  return QStringLiteral("The history file could not be opened: %1. Dictations are not saved.")
      .arg(reason);
}

std::optional<HistoryStore::Failure> HistoryStore::open(const QString& file) {
  // A folder that cannot be made shows up as a failure to open the file just below. The
  // library gives the write-ahead log and its index the database file's mode.
  PrivateFiles::makeFolder(QFileInfo(file).absolutePath());
  PrivateFiles::createFile(file);
  for (const char* companion : {"-wal", "-shm"}) PrivateFiles::tighten(file + companion);
  sqlite3* db = nullptr;
  const int status = sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db_ = db;
  std::optional<Failure> failure;
  if (status != SQLITE_OK) {
    failure = lastFailure(Error::openFailed);
  } else {
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    failure = prepareSchema();
  }
  // Another program holding the file for a moment is no reason to go without history for
  // the whole run: the next save tries again.
  const int code = db_ ? sqlite3_errcode(db_) : SQLITE_OK;
  retryOpen_ = failure && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
  if (failure) {
    failure->description += " (" + file + ")";
    sqlite3_close(db_);
    db_ = nullptr;
  }
  return failure;
}

bool HistoryStore::reopenIfLockedBefore() {
  if (db_ || !retryOpen_) return db_ != nullptr;
  openFailure_ = open(path_);
  if (openFailure_) return false;
  log("history available", "the database was locked at start-up and is open now");
  mergeFreshFile();
  emit recordsChanged();  // lists that showed nothing can show the stored records now
  return true;
}

// Checks what the file holds before anything is written to it, so a file that is not ours
// (or is damaged) is never changed.
std::optional<HistoryStore::Failure> HistoryStore::prepareSchema() {
  auto fail = [](const QString& why) { return Failure{Error::openFailed, why}; };
  if (sqlite3_db_readonly(db_, "main") == 1) return fail("the database file is read-only");

  const std::optional<qint64> found = queryInteger("PRAGMA user_version");
  if (!found) return lastFailure(Error::openFailed);
  if (*found > schemaVersion) {
    return fail(QStringLiteral("the database was written by a newer version of Murmelo "
                               "(schema version %1)")
                    .arg(*found));
  }
  if (*found == 0) {
    const std::optional<qint64> tables = queryInteger("SELECT count(*) FROM sqlite_master");
    if (!tables) return lastFailure(Error::openFailed);
    if (*tables != 0) return fail("the file holds a database that is not Murmelo's");
  } else if (!Statement(db_, selectColumns).prepared()) {
    return lastFailure(Error::openFailed);  // a column is missing
  } else if (auto damage = damageFound()) {
    return fail(*damage);
  }

  char* message = nullptr;
  if (sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, &message) != SQLITE_OK) {
    log("history journal", message ? message : "could not switch to write-ahead logging");
  }
  sqlite3_free(message);
  // Said rather than left to the library's build: in WAL mode FULL makes every saved record
  // survive a power cut, not only a crash of the program.
  sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  if (*found == 0) {
    const QByteArray script = QByteArray("BEGIN IMMEDIATE;") + createSchema + "COMMIT;";
    if (sqlite3_exec(db_, script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      const Failure failure = lastFailure(Error::openFailed);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return failure;
    }
  }
  return std::nullopt;
}

// A file can have a sound header and damaged pages behind it; writing to such a file can
// only make it worse, so it is reported and left as it is. The quick check reads every page
// once (milliseconds for a history of thousands of records).
std::optional<QString> HistoryStore::damageFound() const {
  Statement check(db_, "PRAGMA quick_check(1)");
  const int status = check.prepared() ? check.step() : SQLITE_ERROR;
  if (status != SQLITE_ROW) {
    return QStringLiteral("the database is damaged: ") + QString::fromUtf8(sqlite3_errmsg(db_));
  }
  const QString result = check.text(0);
  if (result == QLatin1String("ok")) return std::nullopt;
  return QStringLiteral("the database is damaged: ") + result;
}

std::optional<qint64> HistoryStore::queryInteger(const char* sql) const {
  Statement query(db_, sql);
  if (!query.prepared() || query.step() != SQLITE_ROW) return std::nullopt;
  return query.integer(0);
}

std::optional<HistoryStore::Failure> HistoryStore::insert(const TranscriptionRecord& record) {
  if (!reopenIfLockedBefore()) {
    return Failure{Error::unavailable, QStringLiteral("the history is not available")};
  }
  Statement insert(db_,
                   "INSERT INTO TranscriptionRecord (id, createdAt, text, audioPath,"
                   " durationSeconds, characters, modelName, appBundleID, appName)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert.prepared()) return lastFailure(Error::saveFailed);
  bindRecord(insert, record);
  if (insert.step() != SQLITE_DONE) return lastFailure(Error::saveFailed);
  emit recordsChanged();
  return std::nullopt;
}

std::optional<HistoryStore::Failure> HistoryStore::save(const TranscriptionRecord& record) {
  return enqueueOrFail(PendingWrite{record, false});
}

void HistoryStore::remove(const QString& id) {
  // The record as known now: a queued one's audio file must go with it too.
  TranscriptionRecord known = record(id).value_or(TranscriptionRecord{});
  known.id = id;
  if (auto failure = enqueueOrFail(PendingWrite{known, true})) {
    log("history delete failed", failure->description);
  }
}

// Writes at once when nothing waits before it; otherwise, or when the write may work later,
// the change joins the queue, so the file always sees changes in the order they were made.
std::optional<HistoryStore::Failure> HistoryStore::enqueueOrFail(PendingWrite change) {
  if (pending_.empty()) {
    if (!reopenIfLockedBefore() && !retryOpen_) {
      return Failure{Error::unavailable, QStringLiteral("the history is not available")};
    }
    std::optional<Failure> failure =
        db_ ? write(change) : Failure{Error::unavailable, "the history file is locked", true};
    if (!failure) return std::nullopt;
    if (!mayRetry(*failure)) return failure;
    log("history save waits", failure->description + "; retrying every second");
  }
  enqueue(std::move(change));
  emit recordsChanged();  // a queued record shows in lists as it will be stored
  return std::nullopt;
}

void HistoryStore::enqueue(PendingWrite change) {
  // A later change to a record still waiting replaces it: the record is written once, as it
  // ends up.
  for (PendingWrite& waiting : pending_) {
    if (waiting.record.id != change.record.id || waiting.remove) continue;
    waiting = std::move(change);
    return;
  }
  pending_.push_back(std::move(change));
  retryTimer_.start();
}

bool HistoryStore::flushPending() {
  if (!reopenIfLockedBefore()) return pending_.empty();
  while (!pending_.empty()) {
    if (auto failure = write(pending_.front())) {
      if (mayRetry(*failure)) return false;
      // A change the file refuses for good (a record it cannot hold) must not block the
      // ones behind it.
      log("history save failed", failure->description);
    }
    pending_.erase(pending_.begin());
  }
  retryTimer_.stop();
  log("history saved", "the queued changes are stored now");
  emit recordsChanged();
  return true;
}

bool HistoryStore::mayRetry(const Failure& failure) const {
  return failure.transient || (!db_ && retryOpen_);
}

std::optional<HistoryStore::Failure> HistoryStore::write(const PendingWrite& change) {
  return change.remove ? removeNow(change.record) : upsert(change.record);
}

std::optional<HistoryStore::Failure> HistoryStore::upsert(const TranscriptionRecord& record) {
  Statement upsert(db_,
                   "INSERT INTO TranscriptionRecord (id, createdAt, text, audioPath,"
                   " durationSeconds, characters, modelName, appBundleID, appName)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                   " ON CONFLICT (id) DO UPDATE SET text = excluded.text,"
                   " characters = excluded.characters, modelName = excluded.modelName");
  if (!upsert.prepared()) return lastFailure(Error::saveFailed);
  bindRecord(upsert, record);
  if (upsert.step() != SQLITE_DONE) return lastFailure(Error::saveFailed);
  emit recordsChanged();
  return std::nullopt;
}

std::optional<HistoryStore::Failure> HistoryStore::removeNow(const TranscriptionRecord& known) {
  const TranscriptionRecord existing = storedRecord(known.id).value_or(known);
  Statement remove(db_, "DELETE FROM TranscriptionRecord WHERE id = ?");
  if (!remove.prepared()) return lastFailure(Error::deleteFailed);
  remove.bind(1, known.id);
  if (remove.step() != SQLITE_DONE) return lastFailure(Error::deleteFailed);
  deleteAudioFile(existing.audioPath);
  emit recordsChanged();
  return std::nullopt;
}

void HistoryStore::mergeFreshFile() {
  const QString fresh = freshFilePath(path_);
  if (!QFileInfo::exists(fresh)) return;
  Statement attach(db_, "ATTACH DATABASE ? AS fresh");
  attach.bind(1, fresh);
  if (!attach.prepared() || attach.step() != SQLITE_DONE) {
    return log("history merge failed",
               lastFailure(Error::openFailed).description + " (" + fresh + ")");
  }
  const QByteArray copy =
      "BEGIN IMMEDIATE;"
      "INSERT OR IGNORE INTO main.TranscriptionRecord (id, createdAt, text, audioPath,"
      " durationSeconds, characters, modelName, appBundleID, appName)"
      " SELECT id, createdAt, text, audioPath, durationSeconds, characters, modelName,"
      " appBundleID, appName FROM fresh.TranscriptionRecord;"
      "COMMIT;";
  const bool merged = sqlite3_exec(db_, copy.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  const qint64 moved = merged ? sqlite3_changes(db_) : 0;
  if (!merged) {
    log("history merge failed", lastFailure(Error::saveFailed).description + " (" + fresh + ")");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db_, "DETACH DATABASE fresh", nullptr, nullptr, nullptr);
  if (!merged) return;  // the fresh file stays, and is merged at the next start
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(fresh + suffix);
  logLine(QStringLiteral("history merged — %1 records kept in %2 while %3 could not be used")
              .arg(moved)
              .arg(fresh, path_));
}

std::optional<HistoryStore::Failure> HistoryStore::deleteRecord(const QString& id) {
  if (!storedRecord(id) && record(id)) {
    remove(id);  // a record still queued goes from the queue
    return std::nullopt;
  }
  if (!db_) return Failure{Error::unavailable, QStringLiteral("the history is not available")};
  const std::optional<TranscriptionRecord> existing = storedRecord(id);
  if (!existing) return Failure{Error::notFound, "no record with id " + id};
  Statement remove(db_, "DELETE FROM TranscriptionRecord WHERE id = ?");
  if (!remove.prepared()) return lastFailure(Error::deleteFailed);
  remove.bind(1, id);
  if (remove.step() != SQLITE_DONE) return lastFailure(Error::deleteFailed);
  deleteAudioFile(existing->audioPath);
  emit recordsChanged();
  return std::nullopt;
}

std::optional<HistoryStore::Failure> HistoryStore::replaceTranscript(const QString& id,
                                                                     const QString& text,
                                                                     const QString& modelName) {
  if (!db_) return Failure{Error::unavailable, QStringLiteral("the history is not available")};
  Statement update(db_,
                   "UPDATE TranscriptionRecord SET text = ?, characters = ?, modelName = ?"
                   " WHERE id = ?");
  if (!update.prepared()) return lastFailure(Error::saveFailed);
  update.bind(1, text);
  update.bind(2, TranscriptionRecord::countCharacters(text));
  update.bind(3, modelName);
  update.bind(4, id);
  if (update.step() != SQLITE_DONE) return lastFailure(Error::saveFailed);
  if (sqlite3_changes(db_) == 0) return Failure{Error::notFound, "no record with id " + id};
  emit recordsChanged();
  return std::nullopt;
}

QList<TranscriptionRecord> HistoryStore::fetchNewestFirst(std::optional<Failure>* failure) const {
  QList<TranscriptionRecord> records = storedNewestFirst(failure);
  if (pending_.empty()) return records;
  for (const PendingWrite& change : pending_) {
    const auto sameID = [&](const TranscriptionRecord& r) { return r.id == change.record.id; };
    records.removeIf(sameID);
    if (!change.remove) records.append(change.record);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
  return records;
}

QList<TranscriptionRecord> HistoryStore::storedNewestFirst(std::optional<Failure>* failure) const {
  QList<TranscriptionRecord> records;
  if (!db_) return records;
  Statement select(db_, (QByteArray(selectColumns) + " ORDER BY createdAt DESC").constData());
  int status = select.prepared() ? select.step() : SQLITE_ERROR;
  for (; status == SQLITE_ROW; status = select.step()) records.append(readRecord(select));
  if (status != SQLITE_DONE) {
    const Failure readFailure = lastFailure(Error::readFailed);
    log("history read failed", readFailure.description);
    if (failure) *failure = readFailure;
  }
  return records;
}

std::optional<TranscriptionRecord> HistoryStore::record(const QString& id) const {
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    if (it->record.id != id) continue;
    if (it->remove) return std::nullopt;
    return it->record;
  }
  return storedRecord(id);
}

std::optional<TranscriptionRecord> HistoryStore::storedRecord(const QString& id) const {
  if (!db_) return std::nullopt;
  Statement select(db_, (QByteArray(selectColumns) + " WHERE id = ?").constData());
  if (!select.prepared()) return std::nullopt;
  select.bind(1, id);
  if (select.step() != SQLITE_ROW) return std::nullopt;
  return readRecord(select);
}

RecordQuery* HistoryStore::allRecordsNewestFirst(QObject* holder) {
  return new RecordQuery(this, holder);
}

void HistoryStore::sweepRecordings() {
  const QString folder = recordingsFolder();
  if (!QFileInfo(folder).isDir()) return;
  PrivateFiles::tighten(folder);
  const std::optional<QSet<QString>> named = namedRecordings();
  // A record is written when its recording ends, so a recording the newest record is younger
  // than can have none; a newer one may belong to a record that was never saved.
  const std::optional<qint64> newest =
      named ? queryInteger("SELECT max(createdAt) FROM TranscriptionRecord") : std::nullopt;
  int deleted = 0;
  // Links are left alone: they are no recording of ours, and could point anywhere.
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks);
  for (const QFileInfo& file : files) {
    const QString path = file.canonicalFilePath();
    const bool older = newest && file.lastModified().toMSecsSinceEpoch() < *newest;
    const bool orphan =
        named && older && file.suffix() == QLatin1String("wav") && !named->contains(path);
    if (orphan && QFile::remove(path)) {
      ++deleted;
    } else {
      PrivateFiles::tighten(path);
    }
  }
  if (deleted > 0) {
    logLine(QStringLiteral("recordings swept — %1 that no record named deleted").arg(deleted));
  }
}

// The canonical paths of the recordings the records name; nothing when they cannot all be
// read, or when the records live in the fresh file while the history file is set aside.
std::optional<QSet<QString>> HistoryStore::namedRecordings() const {
  if (!db_ || inFreshFile_) return std::nullopt;
  Statement select(db_, "SELECT audioPath FROM TranscriptionRecord");
  QSet<QString> named;
  int status = select.prepared() ? select.step() : SQLITE_ERROR;
  for (; status == SQLITE_ROW; status = select.step()) {
    const QString path = QFileInfo(select.text(0)).canonicalFilePath();
    if (!path.isEmpty()) named.insert(path);
  }
  if (status != SQLITE_DONE) return std::nullopt;
  return named;
}

// Only files inside our recordings folder are removed: the path comes from the database,
// and a record must never take a file of the user's with it.
void HistoryStore::deleteAudioFile(const QString& audioPath) const {
  const QFileInfo audio(audioPath);
  if (audioPath.isEmpty() || !audio.exists()) return;
  const QString folder = QFileInfo(recordingsFolder()).canonicalFilePath();
  if (folder.isEmpty() || !audio.canonicalFilePath().startsWith(folder + '/')) {
    log("recording kept", audioPath + " lies outside " + recordingsFolder());
    return;
  }
  QFile file(audio.canonicalFilePath());
  if (!file.remove()) log("recording not deleted", audioPath + ": " + file.errorString());
}

HistoryStore::Failure HistoryStore::lastFailure(Error error) const {
  if (!db_) return Failure{error, QStringLiteral("out of memory")};
  const int code = sqlite3_errcode(db_);
  const bool transient =
      code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_FULL || code == SQLITE_IOERR;
  return Failure{error, QString::fromUtf8(sqlite3_errmsg(db_)), transient};
}

}  // namespace murmelo
