/*
 * Checks HistoryStore against real SQLite files in a temporary folder: fields kept across
 * reopening, schema settings, live RecordQuery updates, refused duplicates and deletes limited to
 * the recordings folder. Other tests cover falling back to a fresh file when the history file
 * cannot be opened, queued writes while another connection holds a lock, owner-only file modes and
 * the start-up sweep of recordings. Helpers build records with fixed millisecond timestamps. They
 * also read or change the file through separate raw sqlite3 connections, so the checks do not go
 * through the store itself.
 */
#include "history/HistoryStore.h"
#include "history/RecordQuery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <utility>

using namespace murmelo;

namespace {

class HistoryStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The same path the store derives its "Murmelo" folder and recordings folder from.
  QString dbPath() const { return dir.filePath("Murmelo/history.sqlite"); }

  static TranscriptionRecord makeRecord(const QString& text, qint64 msSinceEpoch) {
    TranscriptionRecord record;
    record.id = TranscriptionRecord::newID();
    record.createdAt = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    record.text = text;
    record.audioPath = "/nowhere/" + text + ".wav";
    record.durationSeconds = 2.5;
    record.characters = TranscriptionRecord::countCharacters(text);
    record.modelName = "openai_whisper-large-v3_turbo_954MB";
    return record;
  }

  static QStringList texts(const QList<TranscriptionRecord>& records) {
    QStringList out;
    for (const auto& record : records) out << record.text;
    return out;
  }

  // Runs one statement on its own connection and returns the first column of the first row.
  QString queryRaw(const char* sql) const {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
  }
};

TEST_F(HistoryStoreTest, StoresEveryFieldAndListsNewestFirstAcrossRuns) {
  TranscriptionRecord full = makeRecord("with app", 3'000);
  full.appID = "org.kde.kate";
  // Full equality on reload shows that an empty appName comes back empty, while an unset appID
  // comes back unset.
  full.appName = "";  // present but empty is not the same as absent
  {
    HistoryStore store(dbPath());
    ASSERT_TRUE(store.isOpen()) << store.openFailureMessage().toStdString();
    for (const auto& record : {makeRecord("middle", 2'000), full, makeRecord("oldest", 1'000)}) {
      ASSERT_FALSE(store.insert(record));
    }
  }
  HistoryStore reopened(dbPath());
  const QList<TranscriptionRecord> records = reopened.fetchNewestFirst();
  EXPECT_EQ(texts(records), QStringList({"with app", "middle", "oldest"}));
  EXPECT_EQ(records.first(), full);
  EXPECT_EQ(records.last().appID, std::nullopt);
  EXPECT_EQ(reopened.record(full.id), full);

  // Schema version 1, write-ahead logging and the createdAt index are all checked on the closed
  // and reopened file.
  EXPECT_EQ(queryRaw("PRAGMA user_version"), "1");
  EXPECT_EQ(queryRaw("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(queryRaw("SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE "
                     "'%createdAt%'"),
            "TranscriptionRecord_createdAt");
}

TEST_F(HistoryStoreTest, LiveQueryFollowsInsertsInCreationOrder) {
  HistoryStore store(dbPath());
  ASSERT_FALSE(store.insert(makeRecord("first", 1'000)));
  // The store is the query's parent, so the store owns it.
  RecordQuery* query = store.allRecordsNewestFirst(&store);
  QSignalSpy changed(query, &RecordQuery::changed);
  EXPECT_EQ(texts(query->records()), QStringList({"first"}));

  ASSERT_FALSE(store.insert(makeRecord("newest", 5'000)));
  ASSERT_FALSE(store.insert(makeRecord("backdated", 500)));
  // Each insert emits once. The backdated record (500 ms) sorts last, because order follows
  // createdAt, not insertion.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(texts(query->records()), QStringList({"newest", "first", "backdated"}));
}

TEST_F(HistoryStoreTest, DuplicateIDIsRefusedAndNothingChanges) {
  HistoryStore store(dbPath());
  const TranscriptionRecord original = makeRecord("original", 1'000);
  ASSERT_FALSE(store.insert(original));
  RecordQuery* query = store.allRecordsNewestFirst(&store);
  QSignalSpy changed(query, &RecordQuery::changed);

  TranscriptionRecord clash = makeRecord("clash", 2'000);
  clash.id = original.id;
  // SQLite's unique constraint refuses the second id. The failure carries its message, and no
  // change is signalled.
  const auto failure = store.insert(clash);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, HistoryStore::Error::saveFailed);
  EXPECT_TRUE(failure->description.contains("UNIQUE")) << failure->description.toStdString();
  EXPECT_EQ(texts(store.fetchNewestFirst()), QStringList({"original"}));
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(HistoryStoreTest, DeleteRemovesTheRecordAndOnlyItsOwnRecording) {
  HistoryStore store(dbPath());
  QDir().mkpath(store.recordingsFolder());
  const QString inside = store.recordingsFolder() + "/2025-03-01T14-05-09-3FA0.wav";
  const QString outside = dir.filePath("precious.wav");
  for (const QString& path : {inside, outside}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
  }
  TranscriptionRecord own = makeRecord("own", 1'000);
  own.audioPath = inside;
  TranscriptionRecord foreign = makeRecord("foreign", 2'000);
  // This path goes up through ".." to a file outside the recordings folder, so deleting its record
  // must leave the file in place.
  foreign.audioPath = store.recordingsFolder() + "/../../precious.wav";
  ASSERT_FALSE(store.insert(own));
  ASSERT_FALSE(store.insert(foreign));
  RecordQuery* query = store.allRecordsNewestFirst(&store);

  EXPECT_FALSE(store.deleteRecord(own.id));
  EXPECT_FALSE(QFile::exists(inside));
  EXPECT_FALSE(store.deleteRecord(foreign.id));
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_TRUE(query->records().isEmpty());

  // Deleting the same id again reports notFound.
  const auto missing = store.deleteRecord(own.id);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error, HistoryStore::Error::notFound);
}

// Returns an empty hash when the path cannot be opened as a file, for example a folder, so before
// and after still compare equal.
QByteArray digest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void runSql(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  // A failing ASSERT here returns from this helper only, not from the calling test.
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(HistoryStoreTest, AFileThatCannotBeOpenedIsLeftUntouchedAndAFreshOneKeepsTheWords) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> prepare;
    const char* reason;
  };
  // Each case leaves something at the history path that the store must reject. The reason names
  // the text the failure message must contain.
  const std::vector<Case> cases{
      {"not a database",
       [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(QByteArray(8192, 'x'));
       },
       "file is not a database"},
      {"someone else's database",
       [](const QString& path) { runSql(path, "CREATE TABLE notes (body TEXT)"); },
       "not Murmelo's"},
      {"a newer schema", [](const QString& path) { runSql(path, "PRAGMA user_version = 2"); },
       "newer version"},
      {"a table without our columns",
       [](const QString& path) {
         runSql(path, "CREATE TABLE TranscriptionRecord (id TEXT); PRAGMA user_version = 1");
       },
       "no such column"},
      {"a folder in the file's place", [](const QString& path) { QDir().mkpath(path); },
       "unable to open"},
      {"damaged pages behind a sound header",
       [](const QString& path) {
         {
           HistoryStore store(path);
           // 200 records of 400 characters make the file bigger than eight 4096-byte pages.
           for (int i = 0; i < 200; ++i) {
             store.insert(makeRecord(QString(400, QChar('a' + i % 26)), 1'000 + i));
           }
         }
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_GT(file.size(), 8 * 4096);
         // Pages 3 to 6 are overwritten while page 0, which holds the header, stays intact.
         file.seek(3 * 4096);
         file.write(QByteArray(4 * 4096, '\x55'));
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    // A separate folder for each case keeps fresh files from one case out of the next.
    QTemporaryDir caseDir;
    const QString path = caseDir.filePath("Murmelo/history.sqlite");
    QDir().mkpath(caseDir.filePath("Murmelo"));
    c.prepare(path);
    const QByteArray before = digest(path);
    const TranscriptionRecord kept = makeRecord("kept", 1'000);
    {
      HistoryStore store(path);
      // Each failure message starts with this fixed prefix.
      EXPECT_TRUE(store.openFailureMessage().startsWith("Failed to create ModelContainer: "))
          << c.name;
      EXPECT_TRUE(store.openFailureMessage().contains(c.reason))
          << c.name << ": " << store.openFailureMessage().toStdString();
      // Even after the failure, the store writes to the fresh file and the save succeeds.
      EXPECT_TRUE(store.usesFreshFile()) << c.name;
      EXPECT_FALSE(store.insert(kept)) << c.name;
    }
    // The next run finds the same fresh file, with the words of the run before.
    HistoryStore again(path);
    EXPECT_EQ(again.fetchNewestFirst(), QList{kept}) << c.name;
    // The rejected file is never written, so its hash is unchanged.
    EXPECT_EQ(digest(path), before) << c.name;
    const QString fresh = HistoryStore::freshFilePath(path);
    EXPECT_EQ(fresh, caseDir.filePath("Murmelo/history.fresh.sqlite"));
    // In the folder case the history path is a directory, so the Files filter lists only the fresh
    // file.
    const QStringList expected = QFileInfo(path).isFile()
                                     ? QStringList{"history.fresh.sqlite", "history.sqlite"}
                                     : QStringList{"history.fresh.sqlite"};
    EXPECT_EQ(QDir(caseDir.filePath("Murmelo")).entryList({"*.sqlite"}, QDir::Files), expected)
        << c.name;
  }
}

TEST_F(HistoryStoreTest, WhenTheFreshFileFailsTooTheStoreStaysClosed) {
  // With folders at both paths, neither file can be opened. The store stays closed, inserts report
  // unavailable and fetching returns nothing.
  QDir().mkpath(dbPath());  // folders where both files would be
  QDir().mkpath(HistoryStore::freshFilePath(dbPath()));
  HistoryStore store(dbPath());
  EXPECT_FALSE(store.isOpen());
  const auto failure = store.insert(makeRecord("lost", 1'000));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, HistoryStore::Error::unavailable);
  EXPECT_TRUE(store.fetchNewestFirst().isEmpty());
}

TEST_F(HistoryStoreTest, ADatabaseLockedAtStartUpIsReportedAndOpenedAtTheNextSave) {
  { HistoryStore first(dbPath()); }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath()).constData(), &holder), SQLITE_OK);
  // Exclusive locking mode with an exclusive transaction keeps the store from even reading the
  // file.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  HistoryStore locked(dbPath());
  EXPECT_FALSE(locked.isOpen());
  EXPECT_TRUE(locked.openFailureMessage().contains("locked"))
      << locked.openFailureMessage().toStdString();
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  // Once the other program lets go, the next save opens the history and keeps the record.
  QSignalSpy changed(&locked, &HistoryStore::recordsChanged);
  // The insert retries the open once the lock is gone.
  EXPECT_FALSE(locked.insert(makeRecord("after the lock", 2'000)));
  EXPECT_TRUE(locked.isOpen());
  EXPECT_GE(changed.count(), 1);
  // A second store reads the file, which shows the record reached disk.
  EXPECT_EQ(texts(HistoryStore(dbPath()).fetchNewestFirst()), QStringList{"after the lock"});
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  // lstat reads the link itself, not its target. 07777 keeps only the permission bits. A failed
  // lstat gives 0.
  return info.st_mode & 07777;
}

void writeFile(const QString& path, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("RIFF");
  file.close();
  ::chmod(QFile::encodeName(path).constData(), mode);
}

// Under the common umask 022 everything would be readable by every user of the machine.
TEST_F(HistoryStoreTest, TheHistoryIsTheOwnersAloneWhateverTheUmask) {
  // Under umask 022 new folders would get 0755 and files 0644, so 0700 and 0600 must come from the
  // store itself.
  const mode_t umaskBefore = ::umask(022);
  const QString folder = dir.filePath("Murmelo");
  {
    HistoryStore store(dbPath());
    ASSERT_FALSE(store.insert(makeRecord("private", 1'000)));
    EXPECT_EQ(modeOf(folder), 0700u);
    // The WAL and shared-memory files that SQLite creates next to the database must be owner-only
    // too.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(modeOf(dbPath() + suffix), 0600u) << suffix;
    }
  }
  // What an earlier version left readable is tightened at the next start.
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  ::chmod(QFile::encodeName(dbPath()).constData(), 0644);
  HistoryStore reopened(dbPath());
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(dbPath()), 0600u);
  EXPECT_EQ(texts(reopened.fetchNewestFirst()), QStringList{"private"});
  ::umask(umaskBefore);
}

TEST_F(HistoryStoreTest, TheStartUpSweepKeepsRecordingsAndRecordsConsistent) {
  const mode_t umaskBefore = ::umask(022);
  HistoryStore store(dbPath());
  const QString folder = store.recordingsFolder();
  ASSERT_TRUE(QDir().mkpath(folder));
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  const QString named = folder + "/2025-03-01T14-05-09-3FA0.wav";
  const QString orphan = folder + "/2025-03-01T14-06-10-0B1C.wav";
  const QString other = folder + "/notes.txt";
  const QString outside = dir.filePath("precious.wav");
  const QString link = folder + "/2025-03-01T14-07-11-77AA.wav";
  // All four files start out readable by others (0644).
  for (const QString& path : {named, orphan, other, outside}) writeFile(path, 0644);
  ASSERT_TRUE(QFile::link(outside, link));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The record is dated one second in the future, so a file only counts as newer than every record
  // if its time is later than that.
  TranscriptionRecord record = makeRecord("named", now + 1'000);
  record.audioPath = named;
  ASSERT_FALSE(store.insert(record));
  // Younger than every record: its own record may not have been saved yet.
  const QString unsaved = folder + "/2025-03-01T14-08-12-5D2E.wav";
  writeFile(unsaved, 0644);
  {
    QFile file(unsaved);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A modification time 60 seconds ahead is later than the newest record.
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(now + 60'000),
                                 QFileDevice::FileModificationTime));
  }

  // The named recording is kept, the older orphan is deleted and the newer one is kept. Every
  // regular file in the folder is tightened to 0600. The symlink stays in place, and its target
  // outside the folder keeps 0644.
  store.sweepRecordings();
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(named), 0600u);
  EXPECT_FALSE(QFile::exists(orphan));
  EXPECT_EQ(modeOf(unsaved), 0600u);
  EXPECT_EQ(modeOf(other), 0600u);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(modeOf(outside), 0644u);  // not ours to change
  ::umask(umaskBefore);
}

// While the history file is set aside its records still name recordings: none is deleted.
TEST_F(HistoryStoreTest, TheSweepDeletesNothingWhileTheHistoryFileIsSetAside) {
  QDir().mkpath(dir.filePath("Murmelo"));
  // A 4-byte file with 0600 is not a database, so the store switches to the fresh file.
  writeFile(dbPath(), 0600);  // not a database
  HistoryStore store(dbPath());
  ASSERT_TRUE(store.usesFreshFile());
  ASSERT_TRUE(QDir().mkpath(store.recordingsFolder()));
  const QString recording = store.recordingsFolder() + "/2025-03-01T14-05-09-3FA0.wav";
  writeFile(recording, 0644);
  store.sweepRecordings();
  // The recording has no record, yet it is only tightened, not deleted.
  EXPECT_EQ(modeOf(recording), 0600u);
}

// Holds the history file locked the way an open `sqlite3` shell in a write transaction does.
class FileLock {
 public:
  explicit FileLock(const QString& path) {
    sqlite3_open(QFile::encodeName(path).constData(), &db_);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until release.
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~FileLock() { release(); }
  // release is safe to call twice: exchange sets the handle to null, so the destructor then does
  // nothing.
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(std::exchange(db_, nullptr));
  }

 private:
  sqlite3* db_ = nullptr;
};

// A dictation saved while another program holds the file is queued, listed and stored once the
// lock goes, with the changes made meanwhile, in order; nothing is dropped.
TEST_F(HistoryStoreTest, SavesWhileTheFileIsLockedWaitInOrderAndAreStoredAfter) {
  HistoryStore store(dbPath());
  const TranscriptionRecord earlier = makeRecord("before the lock", 1'000);
  // save goes through right away while no lock is held.
  ASSERT_FALSE(store.save(earlier));
  FileLock lock(dbPath());

  TranscriptionRecord pending = makeRecord("", 2'000);  // saved at key-up, words to come
  const TranscriptionRecord dropped = makeRecord("nothing said", 3'000);
  ASSERT_FALSE(store.save(pending));
  ASSERT_FALSE(store.save(dropped));
  store.remove(dropped.id);
  pending.text = "words came";
  ASSERT_FALSE(store.save(pending));
  store.remove(earlier.id);
  // Five calls leave three writes in the queue.
  EXPECT_EQ(store.pendingWrites(), 3);
  // Reads show the queued state: both removals applied and the later text of the pending record.
  EXPECT_EQ(texts(store.fetchNewestFirst()), QStringList{"words came"});
  EXPECT_EQ(store.record(pending.id), pending);
  // A flush that fails under the lock keeps the queue as it was.
  EXPECT_FALSE(store.flushPending());  // still locked: nothing lost, nothing written

  lock.release();
  EXPECT_TRUE(store.flushPending());
  EXPECT_EQ(store.pendingWrites(), 0);
  // After the flush the file holds only the updated pending record.
  EXPECT_EQ(HistoryStore(dbPath()).fetchNewestFirst(), QList{pending});
}

// Records kept in the fresh file while the history file was unusable come back with it.
TEST_F(HistoryStoreTest, TheFreshFilesRecordsAreMergedBackWhenTheHistoryFileOpensAgain) {
  QDir().mkpath(dir.filePath("Murmelo"));
  writeFile(dbPath(), 0600);  // not a database
  const TranscriptionRecord meanwhile = makeRecord("kept meanwhile", 2'000);
  {
    // The broken file makes this store use the fresh file, which receives the record.
    HistoryStore setAside(dbPath());
    ASSERT_TRUE(setAside.usesFreshFile());
    ASSERT_FALSE(setAside.insert(meanwhile));
  }
  QFile::remove(dbPath());  // the user moved the broken file away
  const TranscriptionRecord before = makeRecord("older", 1'000);
  {
    // The history path is free now, so a new database is created there. The records from the fresh
    // file are merged into it.
    HistoryStore repaired(dbPath());
    ASSERT_FALSE(repaired.usesFreshFile());
    EXPECT_EQ(repaired.fetchNewestFirst(), QList{meanwhile});
    ASSERT_FALSE(repaired.insert(before));
  }
  // After merging, the fresh file is removed, and both records stay in order, newest first.
  EXPECT_FALSE(QFile::exists(HistoryStore::freshFilePath(dbPath())));
  EXPECT_EQ(texts(HistoryStore(dbPath()).fetchNewestFirst()),
            QStringList({"kept meanwhile", "older"}));
}

}  // namespace
