#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server/AccountStore.h"

struct sqlite3;

namespace murmelo::accountd {

// The default store: one SQLite file in WAL mode, which several service processes may
// share. One connection, used by one thread at a time; the schema version lives in
// PRAGMA user_version.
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
  std::optional<AccountUser> decideCode(const CodeCheck& check, const CodeDecider& decide) override;
  void removeExpired(UnixTime now, UnixTime olderThan) override;
  std::optional<size_t> charge(const std::vector<RateCharge>& charges, UnixTime now) override;
  int failuresSince(UnixTime since) override;
  void ping() override;
  UnixTime now() override;
  std::optional<AccountUser> userForSession(const std::string& tokenHash, UnixTime now,
                                            UnixTime idleSince) override;
  bool removeSession(const std::string& tokenHash) override;

  static constexpr int schemaVersion = 3;

 private:
  class Statement;
  void exec(const char* sql, Error error = Error::queryFailed);
  void migrate();
  // False when another process held the file; raises on any other failure.
  bool applyMigrations();
  bool isBusy() const;
  int readVersion();
  int countFailures(const char* column, const std::string& value, UnixTime since);
  // Runs `work` in a write transaction, rolled back when it raises.
  template <typename Work>
  auto transaction(Work&& work);
  AccountUser openSession(const NewSession& session, UnixTime now);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace murmelo::accountd
