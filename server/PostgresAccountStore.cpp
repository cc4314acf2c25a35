#include "server/PostgresAccountStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace murmelo::accountd {

namespace {

// Each entry brings the schema from its index's version to the next one.
const char* const migrations[] = {
    R"sql(
CREATE TABLE users (
  id text PRIMARY KEY,
  email text NOT NULL UNIQUE,
  created_at double precision NOT NULL
);
CREATE TABLE codes (
  email text PRIMARY KEY,
  code_hash text NOT NULL,
  expires_at double precision NOT NULL,
  wrong_attempts integer NOT NULL DEFAULT 0
);
CREATE INDEX codes_expires_at ON codes (expires_at);
CREATE TABLE sessions (
  token_hash text PRIMARY KEY,
  user_id text NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at double precision NOT NULL,
  last_used_at double precision NOT NULL
);
CREATE INDEX sessions_user_id ON sessions (user_id);
CREATE TABLE failures (
  email text NOT NULL,
  network text NOT NULL,
  wide_network text NOT NULL,
  at double precision NOT NULL
);
CREATE INDEX failures_email_at ON failures (email, at);
CREATE INDEX failures_network_at ON failures (network, at);
CREATE INDEX failures_wide_network_at ON failures (wide_network, at);
CREATE INDEX failures_at ON failures (at);
CREATE TABLE events (
  key text NOT NULL,
  at double precision NOT NULL
);
CREATE INDEX events_key_at ON events (key, at);
CREATE INDEX events_at ON events (at);
)sql",
};
static_assert(std::size(migrations) == PostgresAccountStore::schemaVersion);

// The advisory lock that lets one instance at a time look at and change the schema.
constexpr const char* schemaLockKey = "murmelo-accountd schema";

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

}  // namespace

// One connection's statements. Every value goes in as a parameter, never into the SQL.
class PostgresAccountStore::Connection {
 public:
  explicit Connection(PGconn* connection) : connection_(connection) {}

  Result exec(const char* sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    for (const auto& param : params) values.push_back(param.c_str());
    return check(PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
  }
  // Several statements without parameters, such as a migration step.
  void execScript(const char* sql) { check(PQexec(connection_, sql)); }

  Result check(PGresult* answer) {
    Result result(answer);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string message = result ? PQresultErrorMessage(result.get()) : "";
      if (message.empty()) message = PQerrorMessage(connection_);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw Failure(Error::queryFailed, "the PostgreSQL database: " + message);
    }
    return result;
  }

  static std::string text(const Result& result, int row, int column) {
    return PQgetvalue(result.get(), row, column);
  }
  static double real(const Result& result, int row, int column) {
    return std::strtod(PQgetvalue(result.get(), row, column), nullptr);
  }
  static int integer(const Result& result, int row, int column) {
    return std::atoi(PQgetvalue(result.get(), row, column));
  }

  // Runs `work` in a transaction, rolled back when it raises.
  template <typename Work>
  auto transaction(Work&& work) {
    exec("BEGIN");
    try {
      auto result = work();
      exec("COMMIT");
      return result;
    } catch (...) {
      Result(PQexec(connection_, "ROLLBACK"));
      throw;
    }
  }

  // Takes the transaction's advisory locks on `keys`, always in one order so that two
  // transactions wanting the same keys cannot wait for each other.
  void lock(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& key : keys)
      exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {key});
  }

 private:
  PGconn* connection_;
};

// A connection of the pool, for the time of one operation. A connection the server dropped
// is reset before it is handed out again.
class PostgresAccountStore::Lease {
 public:
  explicit Lease(PostgresAccountStore& store) : store_(store) {
    std::unique_lock lock(store_.mutex_);
    store_.available_.wait(lock, [this] { return !store_.idle_.empty(); });
    connection_ = store_.idle_.back();
    store_.idle_.pop_back();
    lock.unlock();
    if (PQstatus(connection_) != CONNECTION_OK) PQreset(connection_);
  }
  ~Lease() {
    {
      std::lock_guard lock(store_.mutex_);
      store_.idle_.push_back(connection_);
    }
    store_.available_.notify_one();
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection operator*() const { return Connection(connection_); }

 private:
  PostgresAccountStore& store_;
  PGconn* connection_ = nullptr;
};

PostgresAccountStore::PostgresAccountStore(const std::string& url, int connections) {
  for (int i = 0; i < std::max(connections, 1); ++i) {
    PGconn* connection = PQconnectdb(url.c_str());
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
      std::string message = connection ? PQerrorMessage(connection) : "out of memory";
      while (!message.empty() && message.back() == '\n') message.pop_back();
      PQfinish(connection);
      for (PGconn* open : all_) PQfinish(open);
      throw Failure(Error::openFailed, "the PostgreSQL database: " + message);
    }
    all_.push_back(connection);
  }
  idle_ = all_;
  try {
    Connection first(all_.front());
    first.exec("SET client_min_messages = warning");
    migrate(first);
  } catch (const Failure& failure) {
    for (PGconn* open : all_) PQfinish(open);
    throw Failure(failure.error() == Error::queryFailed ? Error::schemaFailed : failure.error(),
                  failure.what());
  }
}

PostgresAccountStore::~PostgresAccountStore() {
  for (PGconn* connection : all_) PQfinish(connection);
}

void PostgresAccountStore::migrate(Connection& connection) {
  connection.transaction([&] {
    connection.lock({schemaLockKey});
    connection.exec("CREATE TABLE IF NOT EXISTS murmelo_schema (version integer NOT NULL)");
    const Result read = connection.exec("SELECT version FROM murmelo_schema");
    const int version = PQntuples(read.get()) > 0 ? Connection::integer(read, 0, 0) : 0;
    if (version > schemaVersion) {
      throw Failure(Error::schemaFailed, "the database was written by a newer version (schema " +
                                             std::to_string(version) + ")");
    }
    for (int step = version; step < schemaVersion; ++step) connection.execScript(migrations[step]);
    if (version != schemaVersion) {
      connection.exec("DELETE FROM murmelo_schema");
      connection.exec("INSERT INTO murmelo_schema (version) VALUES ($1)",
                      {std::to_string(schemaVersion)});
    }
    return 0;
  });
}

void PostgresAccountStore::putCode(const std::string& email, const PendingCode& code) {
  Lease lease(*this);
  auto connection = *lease;
  connection.transaction([&] {
    connection.lock({"code:" + email});
    connection.exec(
        "INSERT INTO codes (email, code_hash, expires_at, wrong_attempts) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (email) DO UPDATE SET code_hash = excluded.code_hash,"
        " expires_at = excluded.expires_at, wrong_attempts = excluded.wrong_attempts",
        {email, code.codeHash, number(code.expiresAt), std::to_string(code.wrongAttempts)});
    return 0;
  });
}

std::optional<AccountUser> PostgresAccountStore::decideCode(const CodeCheck& check,
                                                            const CodeDecider& decide) {
  Lease lease(*this);
  auto connection = *lease;
  return connection.transaction([&]() -> std::optional<AccountUser> {
    connection.lock(
        {"code:" + check.email, "network:" + check.network, "wide-network:" + check.wideNetwork});
    CodeAttempt attempt;
    const Result code = connection.exec(
        "SELECT code_hash, expires_at, wrong_attempts FROM codes WHERE email = $1", {check.email});
    if (PQntuples(code.get()) > 0) {
      attempt.pending = PendingCode{Connection::text(code, 0, 0), Connection::real(code, 0, 1),
                                    Connection::integer(code, 0, 2)};
    }
    const std::string since = number(check.failuresSince);
    const Result counts = connection.exec(
        "SELECT (SELECT count(*) FROM failures WHERE email = $1 AND at >= $4),"
        " (SELECT count(*) FROM failures WHERE email = $1 AND network = $2 AND at >= $4),"
        " (SELECT count(*) FROM failures WHERE network = $2 AND at >= $4),"
        " (SELECT count(*) FROM failures WHERE wide_network = $3 AND at >= $4)",
        {check.email, check.network, check.wideNetwork, since});
    attempt.failuresOfAddress = Connection::integer(counts, 0, 0);
    attempt.failuresFromNetwork = Connection::integer(counts, 0, 1);
    attempt.failuresFromClient = Connection::integer(counts, 0, 2);
    attempt.failuresFromWideNetwork = Connection::integer(counts, 0, 3);

    const CodeDecision decision = decide(attempt);
    if (decision.next != attempt.pending) {
      if (decision.next) {
        connection.exec(
            "INSERT INTO codes (email, code_hash, expires_at, wrong_attempts)"
            " VALUES ($1, $2, $3, $4) ON CONFLICT (email) DO UPDATE SET"
            " code_hash = excluded.code_hash, expires_at = excluded.expires_at,"
            " wrong_attempts = excluded.wrong_attempts",
            {check.email, decision.next->codeHash, number(decision.next->expiresAt),
             std::to_string(decision.next->wrongAttempts)});
      } else {
        connection.exec("DELETE FROM codes WHERE email = $1", {check.email});
      }
    }
    if (decision.wrongCode) {
      connection.exec(
          "INSERT INTO failures (email, network, wide_network, at) VALUES ($1, $2, $3, $4)",
          {check.email, check.network, check.wideNetwork, number(check.now)});
    }
    if (!decision.session) return std::nullopt;
    const AccountUser& ifNew = decision.session->ifNewUser;
    connection.exec(
        "INSERT INTO users (id, email, created_at) VALUES ($1, $2, $3)"
        " ON CONFLICT (email) DO NOTHING",
        {ifNew.id, ifNew.email, number(ifNew.createdAt)});
    const Result user =
        connection.exec("SELECT id, email, created_at FROM users WHERE email = $1", {ifNew.email});
    if (PQntuples(user.get()) == 0) {
      throw Failure(Error::queryFailed, "the new user could not be read back");
    }
    AccountUser signedIn{Connection::text(user, 0, 0), Connection::text(user, 0, 1),
                         Connection::real(user, 0, 2)};
    connection.exec(
        "INSERT INTO sessions (token_hash, user_id, created_at, last_used_at)"
        " VALUES ($1, $2, $3, $3)",
        {decision.session->tokenHash, signedIn.id, number(check.now)});
    return signedIn;
  });
}

void PostgresAccountStore::removeExpired(UnixTime now, UnixTime olderThan) {
  Lease lease(*this);
  auto connection = *lease;
  connection.exec("DELETE FROM codes WHERE expires_at <= $1", {number(now)});
  connection.exec("DELETE FROM failures WHERE at < $1", {number(olderThan)});
  connection.exec("DELETE FROM events WHERE at < $1", {number(olderThan)});
}

std::optional<size_t> PostgresAccountStore::charge(const std::vector<RateCharge>& charges,
                                                   UnixTime now) {
  Lease lease(*this);
  auto connection = *lease;
  return connection.transaction([&]() -> std::optional<size_t> {
    std::vector<std::string> keys;
    for (const auto& charge : charges) keys.push_back("event:" + charge.key);
    connection.lock(keys);
    for (size_t i = 0; i < charges.size(); ++i) {
      const Result count =
          connection.exec("SELECT count(*) FROM events WHERE key = $1 AND at > $2",
                          {charges[i].key, number(now - charges[i].windowSeconds)});
      if (Connection::integer(count, 0, 0) >= charges[i].limit) return i;
    }
    for (const auto& charge : charges) {
      connection.exec("INSERT INTO events (key, at) VALUES ($1, $2)", {charge.key, number(now)});
    }
    return std::nullopt;
  });
}

int PostgresAccountStore::failuresSince(UnixTime since) {
  Lease lease(*this);
  const Result count =
      (*lease).exec("SELECT count(*) FROM failures WHERE at >= $1", {number(since)});
  return Connection::integer(count, 0, 0);
}

void PostgresAccountStore::ping() {
  Lease lease(*this);
  (*lease).exec("SELECT 1");
}

std::optional<AccountUser> PostgresAccountStore::userForSession(const std::string& tokenHash,
                                                                UnixTime now, UnixTime idleSince) {
  Lease lease(*this);
  auto connection = *lease;
  // One statement renews a live session and reads its user, so no other instance's sign-out
  // or expiry can come in between.
  const Result user = connection.exec(
      "WITH used AS (UPDATE sessions SET last_used_at = $2"
      " WHERE token_hash = $1 AND last_used_at >= $3 RETURNING user_id)"
      " SELECT users.id, users.email, users.created_at FROM used"
      " JOIN users ON users.id = used.user_id",
      {tokenHash, number(now), number(idleSince)});
  if (PQntuples(user.get()) > 0) {
    return AccountUser{Connection::text(user, 0, 0), Connection::text(user, 0, 1),
                       Connection::real(user, 0, 2)};
  }
  connection.exec("DELETE FROM sessions WHERE token_hash = $1 AND last_used_at < $2",
                  {tokenHash, number(idleSince)});
  return std::nullopt;
}

bool PostgresAccountStore::removeSession(const std::string& tokenHash) {
  Lease lease(*this);
  const Result removed = (*lease).exec("DELETE FROM sessions WHERE token_hash = $1", {tokenHash});
  return std::atoi(PQcmdTuples(removed.get())) > 0;
}

}  // namespace murmelo::accountd
