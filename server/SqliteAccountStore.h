#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server/AccountStore.h"

struct sqlite3;

namespace murmelo::accountd {

// The default store: one SQLite file in WAL mode. One connection, used by one thread at a
// time; the schema version lives in PRAGMA user_version.
class SqliteAccountStore final : public AccountStore {
 public:
  // Opens or creates the file and brings its schema up to date. Raises Failure when the file
  // cannot be opened, is not a database, or comes from a newer version; the file is left as
  // it was in every such case.
  explicit SqliteAccountStore(const std::string& path);
  ~SqliteAccountStore() override;
  SqliteAccountStore(const SqliteAccountStore&) = delete;
  SqliteAccountStore& operator=(const SqliteAccountStore&) = delete;

  void putCode(const std::string& email, const PendingCode& code) override;
  void decideCode(const std::string& email, const CodeDecision& decide) override;
  void removeExpiredCodes(UnixTime now) override;
  AccountUser userForEmail(const std::string& email, const AccountUser& ifNew) override;
  void addSession(const std::string& tokenHash, const std::string& userId,
                  UnixTime createdAt) override;
  std::optional<AccountUser> userForSession(const std::string& tokenHash) override;
  bool removeSession(const std::string& tokenHash) override;

  static constexpr int schemaVersion = 1;

 private:
  class Statement;
  void exec(const char* sql, Error error = Error::queryFailed);
  void migrate();

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace murmelo::accountd
