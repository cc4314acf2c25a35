#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/AccountStore.h"

typedef struct pg_conn PGconn;

namespace murmelo::accountd {

// How the service reaches its PostgreSQL database besides the URL.
struct PostgresSettings {
  // Overrides any password of the URL; empty: the URL's, or ~/.pgpass.
  std::string password;
  // Bounds every operation: waiting for a free connection, connecting, each statement and a
  // lock wait (and twice this, a transaction left idle by an instance that went away). When it
  // passes, the operation fails as `Error::unavailable`.
  std::chrono::milliseconds timeout{5000};
};

// The store for several service instances: one PostgreSQL database that all of them share.
// Each instance keeps a few connections, one per request under way. The decisions that must
// not interleave (a code check, spending a limit, replacing a code) take transaction-scoped
// advisory locks on what they read (the address, the client network, each limit's key), so
// two instances deciding on the same code or budget run one after the other, while checks of
// unrelated addresses do not wait for each other. The schema is brought up to date once,
// under a lock, by whichever instance starts first.
//
// Nothing waits on the database for longer than the time-out. The server gives up lock waits
// and statements after it, and ends a transaction left idle twice that long, releasing its
// locks, so an instance that lost its link stalls nobody for longer. This side gives up on a
// server that does not answer at all (stopped, or the link gone): that connection is dropped
// and made again for a later operation.
class PostgresAccountStore final : public AccountStore {
 public:
  // `url` is a libpq connection URI ("postgresql://user@host/db"). Raises Failure when the
  // URL is malformed (badAddress), the server cannot be reached (openFailed) or the schema is
  // from a newer version (schemaFailed). Error texts never contain the URI or the password.
  PostgresAccountStore(const std::string& url, int connections, PostgresSettings settings = {});
  ~PostgresAccountStore() override;
  PostgresAccountStore(const PostgresAccountStore&) = delete;
  PostgresAccountStore& operator=(const PostgresAccountStore&) = delete;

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

  static constexpr int schemaVersion = 1;

 private:
  class Connection;
  class Lease;
  class Parameters;
  using Deadline = std::chrono::steady_clock::time_point;
  void migrate(Connection& connection);
  // A new connection with the session's time-outs set, or nothing (the reason in `error`).
  PGconn* connect(Deadline deadline, std::string& error);
  Deadline deadline() const { return std::chrono::steady_clock::now() + settings_.timeout; }
  void markUnavailable();
  bool wasRecentlyUnavailable();

  // The server's clock as read at a moment of this machine's steady clock.
  struct DatabaseTime {
    UnixTime time = 0;
    std::chrono::steady_clock::time_point readAt;
    UnixTime at(std::chrono::steady_clock::time_point moment) const {
      return time + std::chrono::duration<double>(moment - readAt).count();
    }
  };
  DatabaseTime readDatabaseTime();

  std::unique_ptr<Parameters> parameters_;
  PostgresSettings settings_;
  std::mutex mutex_;
  std::condition_variable available_;
  // Connections not in use; a null entry is a slot whose connection was dropped.
  std::vector<PGconn*> idle_;
  std::chrono::steady_clock::time_point lastUnavailable_{};
  std::optional<DatabaseTime> databaseTime_;
};

}  // namespace murmelo::accountd
