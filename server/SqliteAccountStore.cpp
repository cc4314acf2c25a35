#include "server/SqliteAccountStore.h"

#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

namespace murmelo::accountd {

namespace {

// Used twice: as SQLite's own wait on a locked file for every statement, and as the bound of
// migrate's retry loop.
constexpr int busyTimeoutMs = 5000;

// Each entry brings the schema from its index's version to the next one.
const char* const migrations[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY NOT NULL,
  email TEXT NOT NULL UNIQUE,
  created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS codes (
  email TEXT PRIMARY KEY NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at REAL NOT NULL,
  wrong_attempts INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS codes_expires_at ON codes (expires_at);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user_id ON sessions (user_id);
)sql",
    // Sessions expire after a time without use; wrong codes count against the address
    // across codes.
    R"sql(
ALTER TABLE sessions ADD COLUMN last_used_at REAL NOT NULL DEFAULT 0;
UPDATE sessions SET last_used_at = created_at;
CREATE TABLE failures (
  email TEXT NOT NULL,
  network TEXT NOT NULL,
  at REAL NOT NULL
);
CREATE INDEX failures_email_at ON failures (email, at);
CREATE INDEX failures_at ON failures (at);
)sql",
    // Wrong codes count against the client across addresses; every rate limit is kept here,
    // where all processes on the file share it.
    R"sql(
ALTER TABLE failures ADD COLUMN wide_network TEXT NOT NULL DEFAULT '';
CREATE INDEX failures_network_at ON failures (network, at);
CREATE INDEX failures_wide_network_at ON failures (wide_network, at);
CREATE TABLE events (
  key TEXT NOT NULL,
  at REAL NOT NULL
);
CREATE INDEX events_key_at ON events (key, at);
CREATE INDEX events_at ON events (at);
)sql",
};
// Ties the list to schemaVersion: adding a migration without raising the version, or the reverse,
// stops the build, and readVersion and applyMigrations rely on the two agreeing.
static_assert(std::size(migrations) == SqliteAccountStore::schemaVersion);

}  // namespace

// A prepared statement bound with values; every text goes in as a parameter, never into the
// SQL itself.
class SqliteAccountStore::Statement {
 public:
  // A prepare error, such as a mistyped column or a missing table, is raised with the connection's
  // message; the destructor does not run for a constructor that throws.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
  }
  // Finalizing also releases whatever read the statement still held, so a temporary
  // Statement(...).step() is done with the file at the end of its full expression.
  ~Statement() { sqlite3_finalize(stmt_); }
  // Copies would finalize the same handle twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before step. The
    // explicit length keeps embedded NUL bytes and needs no terminator. Indices count from 1.
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value));
    return *this;
  }
  Statement& bind(int index, int value) {
    check(sqlite3_bind_int(stmt_, index, value));
    return *this;
  }

  // True while a row is available.
  bool step() {
    // For INSERT, UPDATE and DELETE a success is SQLITE_DONE, so those return false. Anything else
    // raises, including SQLITE_BUSY once the busy timeout has run out.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
  }
  std::string text(int column) const {
    // SQL NULL comes back as an empty string. The length is read after sqlite3_column_text, which
    // is the order SQLite requires for the byte count to match the returned text.
    const auto* bytes = sqlite3_column_text(stmt_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
  }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  // Ends the read early, so the rows it looked at are no longer held.
  void finish() { sqlite3_reset(stmt_); }
  int integer(int column) const { return sqlite3_column_int(stmt_, column); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  // sqlite3_errmsg describes the most recent failure on this connection, so it must be read before
  // any other call on db_.
  [[noreturn]] void fail() { throw Failure(Error::queryFailed, sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

SqliteAccountStore::SqliteAccountStore(const std::string& path) {
  // No SQLITE_OPEN_URI: the path is a file name, whatever characters it holds.
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // sqlite3_open_v2 may return a handle even on failure. That handle carries the message and must
  // still be closed. Without a handle, the text of the result code is used instead.
  if (rc != SQLITE_OK) {
    std::string description = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(Error::openFailed, path + ": " + description);
  }
  // Set before migrate, so its statements also wait for other processes' locks.
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  try {
    migrate();
  } catch (const Failure& failure) {
    // The destructor does not run when the constructor throws, so the handle is closed here. The
    // error kind is kept and the path is put in front so the log names the file.
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(failure.error(), path + ": " + failure.what());
  }
}

SqliteAccountStore::~SqliteAccountStore() {
  sqlite3_close(db_);
}

// sqlite3_exec runs every statement in a semicolon-separated script, which the migrations need; a
// prepared Statement would run only the first. The message it allocates must be freed with
// sqlite3_free.
void SqliteAccountStore::exec(const char* sql, Error error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string description = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Failure(error, description);
  }
}

// A new, empty file reads as 0. For example, a file at version 4 while schemaVersion is 3 raises
// schemaFailed before anything is written.
int SqliteAccountStore::readVersion() {
  Statement query(db_, "PRAGMA user_version");
  const int version = query.step() ? query.integer(0) : 0;
  if (version > schemaVersion) {
    throw Failure(Error::schemaFailed, "the database was written by a newer version (schema " +
                                           std::to_string(version) + ")");
  }
  return version;
}

void SqliteAccountStore::migrate() {
  // Reading the version is the first read of the file, where a corrupt or foreign file
  // shows; nothing is written before it passed, so such a file stays exactly as it was.
  try {
    readVersion();
  } catch (const Failure& failure) {
    // Any other failure here, such as a file that is not a database, is reported as openFailed.
    if (failure.error() == Error::schemaFailed) throw;
    throw Failure(Error::openFailed, failure.what());
  }
  // Processes starting together on a new file meet here, and the switch to WAL, which needs
  // the file to itself, answers "locked" without waiting: retried for as long as any other
  // lock is waited for.
  constexpr auto pause = std::chrono::milliseconds(20);
  // Tries every 20 ms: attempts run at waited = 0, 20, …, 5000, that is 251 attempts, and a busy
  // answer on the last one raises. Each attempt may also wait inside SQLite itself, so the total
  // time can exceed 5 s.
  for (auto waited = std::chrono::milliseconds(0);; waited += pause) {
    if (applyMigrations()) return;
    if (waited >= std::chrono::milliseconds(busyTimeoutMs)) {
      throw Failure(Error::schemaFailed, "the database stayed locked by another process");
    }
    std::this_thread::sleep_for(pause);
  }
}

bool SqliteAccountStore::applyMigrations() {
  try {
    exec("PRAGMA journal_mode=WAL", Error::openFailed);
    exec("PRAGMA foreign_keys=ON", Error::openFailed);
    // The version is read again under the write lock: another process starting on the same
    // new file may have migrated it in between, and running its steps twice would fail.
    exec("BEGIN IMMEDIATE", Error::schemaFailed);
  } catch (const Failure&) {
    // Only a lock held elsewhere asks migrate to retry; every other failure keeps its own error
    // kind.
    if (isBusy()) return false;
    throw;
  }
  try {
    const int version = readVersion();
    // Example: a file at version 1 runs migrations[1] and migrations[2], then records 3. The steps
    // and the new version commit together, so a failure midway leaves the file at version 1 with
    // none of the steps applied.
    for (int step = version; step < schemaVersion; ++step)
      exec(migrations[step], Error::schemaFailed);
    if (version != schemaVersion) {
      exec(("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str(), Error::schemaFailed);
    }
    exec("COMMIT", Error::schemaFailed);
    return true;
  } catch (const Failure& failure) {
    // Read before ROLLBACK, which would replace the connection's last error code.
    const bool busy = isBusy();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (busy) return false;
    throw Failure(Error::schemaFailed, failure.what());
  }
}

bool SqliteAccountStore::isBusy() const {
  const int code = sqlite3_errcode(db_);
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The return type is deduced from work. BEGIN failing raises before the try, when there is nothing
// to roll back. Any exception from work, including one from a caller's decider, rolls back and
// propagates unchanged; a failed ROLLBACK is ignored so that it does not hide that exception.
template <typename Work>
auto SqliteAccountStore::transaction(Work&& work) {
  // IMMEDIATE takes the write lock at once, so a second process cannot read the same state
  // in between and write back a decision made on it.
  exec("BEGIN IMMEDIATE");
  try {
    auto result = work();
    exec("COMMIT");
    return result;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// A single statement, atomic on its own without a transaction. It replaces any earlier code for
// the address, including its wrong_attempts count.
void SqliteAccountStore::putCode(const std::string& email, const PendingCode& code) {
  std::lock_guard lock(mutex_);
  Statement(db_,
            "INSERT INTO codes (email, code_hash, expires_at, wrong_attempts) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (email) DO UPDATE SET code_hash = excluded.code_hash,"
            " expires_at = excluded.expires_at, wrong_attempts = excluded.wrong_attempts")
      .bind(1, email)
      .bind(2, code.codeHash)
      .bind(3, code.expiresAt)
      .bind(4, code.wrongAttempts)
      .step();
}

// Reads the pending code and four failure counts, lets the decider choose, and writes the outcome,
// all under one write lock. Two processes checking codes for the same address therefore cannot
// both act on the same pending code.
std::optional<AccountUser> SqliteAccountStore::decideCode(const CodeCheck& check,
                                                          const CodeDecider& decide) {
  std::lock_guard lock(mutex_);
  return transaction([&]() -> std::optional<AccountUser> {
    CodeAttempt attempt;
    {
      Statement query(db_,
                      "SELECT code_hash, expires_at, wrong_attempts FROM codes WHERE email = ?");
      query.bind(1, check.email);
      // No row leaves attempt.pending empty, which the decider receives as no code pending.
      if (query.step())
        attempt.pending = PendingCode{query.text(0), query.real(1), query.integer(2)};
    }
    {
      // One pass gives both counts: count(*) counts the address's failures in the window, and
      // sum(network = ?) adds 1 for each of those from this network. Example: 3 rows, 2 from this
      // network, gives 3 and 2. coalesce turns the NULL sum over zero rows into 0.
      Statement query(db_,
                      "SELECT count(*), coalesce(sum(network = ?), 0) FROM failures"
                      " WHERE email = ? AND at >= ?");
      query.bind(1, check.network).bind(2, check.email).bind(3, check.failuresSince);
      if (query.step()) {
        attempt.failuresOfAddress = query.integer(0);
        attempt.failuresFromNetwork = query.integer(1);
      }
    }
    // Across every address, not only this one.
    attempt.failuresFromClient = countFailures("network", check.network, check.failuresSince);
    attempt.failuresFromWideNetwork =
        countFailures("wide_network", check.wideNetwork, check.failuresSince);
    const CodeDecision decision = decide(attempt);
    // Writes only when the decider changed the pending code; an empty next removes the row.
    if (decision.next != attempt.pending) {
      if (decision.next) {
        Statement(db_,
                  "INSERT OR REPLACE INTO codes (email, code_hash, expires_at, wrong_attempts)"
                  " VALUES (?, ?, ?, ?)")
            .bind(1, check.email)
            .bind(2, decision.next->codeHash)
            .bind(3, decision.next->expiresAt)
            .bind(4, decision.next->wrongAttempts)
            .step();
      } else {
        Statement(db_, "DELETE FROM codes WHERE email = ?").bind(1, check.email).step();
      }
    }
    // These rows are what the counts above read on later attempts; removeExpired prunes them.
    if (decision.wrongCode) {
      Statement(db_, "INSERT INTO failures (email, network, wide_network, at) VALUES (?, ?, ?, ?)")
          .bind(1, check.email)
          .bind(2, check.network)
          .bind(3, check.wideNetwork)
          .bind(4, check.now)
          .step();
    }
    // Opened inside the same transaction, so a failure while creating the session also rolls back
    // the code change and the failure row.
    if (!decision.session) return std::nullopt;
    return openSession(*decision.session, check.now);
  });
}

// Called only from inside decideCode's transaction, under the mutex. INSERT OR IGNORE skips the
// row when the email or id already exists. The user is then read back by email, so an existing
// account keeps its id and created_at; ifNewUser matters only on a first sign-in.
AccountUser SqliteAccountStore::openSession(const NewSession& session, UnixTime now) {
  const AccountUser& ifNew = session.ifNewUser;
  Statement(db_, "INSERT OR IGNORE INTO users (id, email, created_at) VALUES (?, ?, ?)")
      .bind(1, ifNew.id)
      .bind(2, ifNew.email)
      .bind(3, ifNew.createdAt)
      .step();
  Statement query(db_, "SELECT id, email, created_at FROM users WHERE email = ?");
  query.bind(1, ifNew.email);
  if (!query.step()) throw Failure(Error::queryFailed, "the new user could not be read back");
  AccountUser user{query.text(0), query.text(1), query.real(2)};
  // Releases the read before the insert below while the statement object stays alive.
  query.finish();
  Statement(db_,
            "INSERT INTO sessions (token_hash, user_id, created_at, last_used_at)"
            " VALUES (?, ?, ?, ?)")
      .bind(1, session.tokenHash)
      .bind(2, user.id)
      .bind(3, now)
      .bind(4, now)
      .step();
  return user;
}

// The two callers pass "network" and "wide_network", each backed by an index on (column, at).
int SqliteAccountStore::countFailures(const char* column, const std::string& value,
                                      UnixTime since) {
  // The column is one of two names written in the code, never outside input.
  const std::string sql =
      std::string("SELECT count(*) FROM failures WHERE ") + column + " = ? AND at >= ?";
  Statement query(db_, sql.c_str());
  query.bind(1, value).bind(2, since);
  return query.step() ? query.integer(0) : 0;
}

// Three separate statements with no transaction, each committing on its own. Codes go when
// expires_at <= now, so a code expiring exactly now is removed; failures and events go only when
// strictly older.
void SqliteAccountStore::removeExpired(UnixTime now, UnixTime olderThan) {
  std::lock_guard lock(mutex_);
  Statement(db_, "DELETE FROM codes WHERE expires_at <= ?").bind(1, now).step();
  Statement(db_, "DELETE FROM failures WHERE at < ?").bind(1, olderThan).step();
  Statement(db_, "DELETE FROM events WHERE at < ?").bind(1, olderThan).step();
}

// All or nothing: every charge is checked before any is recorded. Example: limit 5, window 3600,
// now 10000 counts events with at > 6400; five such events return that charge's index and record
// nothing. An event exactly windowSeconds old no longer counts. Two charges with the same key are
// both checked against the same count.
std::optional<size_t> SqliteAccountStore::charge(const std::vector<RateCharge>& charges,
                                                 UnixTime now) {
  std::lock_guard lock(mutex_);
  return transaction([&]() -> std::optional<size_t> {
    for (size_t i = 0; i < charges.size(); ++i) {
      Statement query(db_, "SELECT count(*) FROM events WHERE key = ? AND at > ?");
      query.bind(1, charges[i].key).bind(2, now - charges[i].windowSeconds);
      if (query.step() && query.integer(0) >= charges[i].limit) return i;
    }
    // Reached only when every key had room; one event per charge, all stamped now.
    for (const auto& charge : charges) {
      Statement(db_, "INSERT INTO events (key, at) VALUES (?, ?)")
          .bind(1, charge.key)
          .bind(2, now)
          .step();
    }
    return std::nullopt;
  });
}

int SqliteAccountStore::failuresSince(UnixTime since) {
  std::lock_guard lock(mutex_);
  // Counts across all addresses and networks.
  Statement query(db_, "SELECT count(*) FROM failures WHERE at >= ?");
  query.bind(1, since);
  return query.step() ? query.integer(0) : 0;
}

void SqliteAccountStore::ping() {
  std::lock_guard lock(mutex_);
  // Reads a real table, so a missing schema or an unreadable file raises through step; the row
  // itself is ignored.
  Statement(db_, "SELECT 1 FROM codes LIMIT 1").step();
}

// The file lives on one machine, whose processes all read this one clock.
UnixTime SqliteAccountStore::now() {
  return systemNow();
}

// Example: last_used_at 1000 with idleSince 1500 deletes the session and returns nothing. A
// current session has last_used_at set to now, so each use extends its life. An unknown hash
// writes nothing.
std::optional<AccountUser> SqliteAccountStore::userForSession(const std::string& tokenHash,
                                                              UnixTime now, UnixTime idleSince) {
  std::lock_guard lock(mutex_);
  return transaction([&]() -> std::optional<AccountUser> {
    std::optional<AccountUser> user;
    UnixTime lastUsed = 0;
    {
      Statement query(db_,
                      "SELECT users.id, users.email, users.created_at, sessions.last_used_at"
                      " FROM sessions JOIN users ON users.id = sessions.user_id"
                      " WHERE sessions.token_hash = ?");
      query.bind(1, tokenHash);
      if (!query.step()) return std::nullopt;
      user = AccountUser{query.text(0), query.text(1), query.real(2)};
      lastUsed = query.real(3);
    }
    if (lastUsed < idleSince) {
      Statement(db_, "DELETE FROM sessions WHERE token_hash = ?").bind(1, tokenHash).step();
      return std::nullopt;
    }
    Statement(db_, "UPDATE sessions SET last_used_at = ? WHERE token_hash = ?")
        .bind(1, now)
        .bind(2, tokenHash)
        .step();
    return user;
  });
}

bool SqliteAccountStore::removeSession(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Statement(db_, "DELETE FROM sessions WHERE token_hash = ?").bind(1, tokenHash).step();
  // sqlite3_changes reports the last statement on this connection. It is read while the mutex is
  // still held, so no other operation's count can come in between.
  return sqlite3_changes(db_) > 0;
}

}  // namespace murmelo::accountd
