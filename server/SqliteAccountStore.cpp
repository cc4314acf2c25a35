#include "server/SqliteAccountStore.h"

#include <sqlite3.h>

#include <utility>

namespace murmelo::accountd {

namespace {

constexpr int busyTimeoutMs = 5000;

const char* const schema = R"sql(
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
)sql";

}  // namespace

// A prepared statement bound with values; every text goes in as a parameter, never into the
// SQL itself.
class SqliteAccountStore::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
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
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
  }
  std::string text(int column) const {
    const auto* bytes = sqlite3_column_text(stmt_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
  }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  int integer(int column) const { return sqlite3_column_int(stmt_, column); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() { throw Failure(Error::queryFailed, sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

SqliteAccountStore::SqliteAccountStore(const std::string& path) {
  // No SQLITE_OPEN_URI: the path is a file name, whatever characters it holds.
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string description = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(Error::openFailed, path + ": " + description);
  }
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  try {
    migrate();
  } catch (const Failure& failure) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(failure.error(), path + ": " + failure.what());
  }
}

SqliteAccountStore::~SqliteAccountStore() { sqlite3_close(db_); }

void SqliteAccountStore::exec(const char* sql, Error error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string description = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Failure(error, description);
  }
}

void SqliteAccountStore::migrate() {
  // Reading the version is the first read of the file, where a corrupt or foreign file
  // shows; nothing is written before it passed, so such a file stays exactly as it was.
  int version = 0;
  try {
    Statement query(db_, "PRAGMA user_version");
    if (query.step()) version = query.integer(0);
  } catch (const Failure& failure) {
    throw Failure(Error::openFailed, failure.what());
  }
  if (version > schemaVersion) {
    throw Failure(Error::schemaFailed, "the database was written by a newer version (schema " +
                                           std::to_string(version) + ")");
  }
  exec("PRAGMA journal_mode=WAL", Error::openFailed);
  exec("PRAGMA foreign_keys=ON", Error::openFailed);
  if (version == schemaVersion) return;
  exec("BEGIN IMMEDIATE", Error::schemaFailed);
  try {
    exec(schema, Error::schemaFailed);
    exec(("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str(), Error::schemaFailed);
    exec("COMMIT", Error::schemaFailed);
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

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

void SqliteAccountStore::decideCode(const std::string& email, const CodeDecision& decide) {
  std::lock_guard lock(mutex_);
  exec("BEGIN IMMEDIATE");
  try {
    std::optional<PendingCode> current;
    {
      Statement query(db_,
                      "SELECT code_hash, expires_at, wrong_attempts FROM codes WHERE email = ?");
      query.bind(1, email);
      if (query.step()) current = PendingCode{query.text(0), query.real(1), query.integer(2)};
    }
    const std::optional<PendingCode> next = decide(current);
    if (next != current) {
      if (next) {
        Statement(db_,
                  "INSERT OR REPLACE INTO codes (email, code_hash, expires_at, wrong_attempts)"
                  " VALUES (?, ?, ?, ?)")
            .bind(1, email)
            .bind(2, next->codeHash)
            .bind(3, next->expiresAt)
            .bind(4, next->wrongAttempts)
            .step();
      } else {
        Statement(db_, "DELETE FROM codes WHERE email = ?").bind(1, email).step();
      }
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteAccountStore::removeExpiredCodes(UnixTime now) {
  std::lock_guard lock(mutex_);
  Statement(db_, "DELETE FROM codes WHERE expires_at <= ?").bind(1, now).step();
}

AccountUser SqliteAccountStore::userForEmail(const std::string& email,
                                             const AccountUser& ifNew) {
  std::lock_guard lock(mutex_);
  Statement(db_, "INSERT OR IGNORE INTO users (id, email, created_at) VALUES (?, ?, ?)")
      .bind(1, ifNew.id)
      .bind(2, email)
      .bind(3, ifNew.createdAt)
      .step();
  Statement query(db_, "SELECT id, email, created_at FROM users WHERE email = ?");
  query.bind(1, email);
  if (!query.step()) throw Failure(Error::queryFailed, "the new user could not be read back");
  return AccountUser{query.text(0), query.text(1), query.real(2)};
}

void SqliteAccountStore::addSession(const std::string& tokenHash, const std::string& userId,
                                    UnixTime createdAt) {
  std::lock_guard lock(mutex_);
  Statement(db_, "INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)")
      .bind(1, tokenHash)
      .bind(2, userId)
      .bind(3, createdAt)
      .step();
}

std::optional<AccountUser> SqliteAccountStore::userForSession(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT users.id, users.email, users.created_at FROM sessions"
                  " JOIN users ON users.id = sessions.user_id WHERE sessions.token_hash = ?");
  query.bind(1, tokenHash);
  if (!query.step()) return std::nullopt;
  return AccountUser{query.text(0), query.text(1), query.real(2)};
}

bool SqliteAccountStore::removeSession(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Statement(db_, "DELETE FROM sessions WHERE token_hash = ?").bind(1, tokenHash).step();
  return sqlite3_changes(db_) > 0;
}

}  // namespace murmelo::accountd
