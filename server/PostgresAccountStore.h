#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/AccountStore.h"

typedef struct pg_conn PGconn;

namespace murmelo::accountd {

// The store for several service instances: one PostgreSQL database that all of them share.
// Each instance keeps a few connections, one per request under way. The decisions that must
// not interleave (a code check, spending a limit, replacing a code) take transaction-scoped
// advisory locks on what they read (the address, the client network, each limit's key), so
// two instances deciding on the same code or budget run one after the other, while checks of
// unrelated addresses do not wait for each other. The schema is brought up to date once,
// under a lock, by whichever instance starts first.
class PostgresAccountStore final : public AccountStore {
 public:
  // `url` is a libpq connection URI ("postgresql://user@host/db"). Raises Failure when the
  // server cannot be reached (openFailed) or the schema is from a newer version
  // (schemaFailed). Error texts never contain the URI, which may hold a password.
  PostgresAccountStore(const std::string& url, int connections);
  ~PostgresAccountStore() override;
  PostgresAccountStore(const PostgresAccountStore&) = delete;
  PostgresAccountStore& operator=(const PostgresAccountStore&) = delete;

  void putCode(const std::string& email, const PendingCode& code) override;
  std::optional<AccountUser> decideCode(const CodeCheck& check, const CodeDecider& decide) override;
  void removeExpired(UnixTime now, UnixTime olderThan) override;
  std::optional<size_t> charge(const std::vector<RateCharge>& charges, UnixTime now) override;
  int failuresSince(UnixTime since) override;
  void ping() override;
  std::optional<AccountUser> userForSession(const std::string& tokenHash, UnixTime now,
                                            UnixTime idleSince) override;
  bool removeSession(const std::string& tokenHash) override;

  static constexpr int schemaVersion = 1;

 private:
  class Connection;
  class Lease;
  void migrate(Connection& connection);

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
  std::vector<PGconn*> all_;
};

}  // namespace murmelo::accountd
