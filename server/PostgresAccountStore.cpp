#include "server/PostgresAccountStore.h"

#include <libpq-fe.h>

#include <poll.h>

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

// A migration may rewrite large tables and wait for another instance's: it has longer than
// the requests' time-out.
constexpr auto migrationTime = std::chrono::minutes(10);

// How long the server's clock, once read, is carried forward on this machine's steady clock.
constexpr auto clockReadInterval = std::chrono::minutes(1);

constexpr const char* malformedUrl =
    "the PostgreSQL database URL is malformed (it is not repeated here, as it may hold a "
    "password)";

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Errors that say the database is away or busy rather than that the request is wrong: time-outs
// of statements, locks and idle transactions, lost connections, a server shutting down.
bool isUnavailable(const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state == nullptr) return false;
  const std::string_view code(state);
  return code == "57014" || code == "55P03" || code == "25P03" || code.rfind("08", 0) == 0 ||
         code.rfind("57P", 0) == 0;
}

std::string trimmed(std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

}  // namespace

// The connection keywords of the URL, and the ones the store adds.
class PostgresAccountStore::Parameters {
 public:
  explicit Parameters(const std::string& url) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    // libpq's message quotes the URL, password and all.
    PQfreemem(error);
    if (options == nullptr) throw Failure(Error::badAddress, malformedUrl);
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (option->val != nullptr && option->val[0] != '\0') set(option->keyword, option->val);
    }
    PQconninfoFree(options);
  }

  void set(const std::string& keyword, const std::string& value) {
    for (auto& entry : entries_) {
      if (entry.first == keyword) {
        entry.second = value;
        return;
      }
    }
    entries_.emplace_back(keyword, value);
  }
  // Sets `keyword` unless the URL already chose a value for it.
  void fill(const std::string& keyword, const std::string& value) {
    for (const auto& entry : entries_) {
      if (entry.first == keyword) return;
    }
    entries_.emplace_back(keyword, value);
  }

  PGconn* connect() const {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : entries_) {
      keywords.push_back(keyword.c_str());
      values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return PQconnectdbParams(keywords.data(), values.data(), /*expand_dbname=*/0);
  }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// One connection's statements, each answered by the deadline or given up. Every value goes in
// as a parameter, never into the SQL.
class PostgresAccountStore::Connection {
 public:
  Connection(PGconn* connection, Deadline deadline)
      : connection_(connection), deadline_(deadline) {}

  Result exec(const char* sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    for (const auto& param : params) values.push_back(param.c_str());
    if (PQsendQueryParams(connection_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0) == 0) {
      lost();
    }
    return await();
  }
  // Several statements without parameters, such as a migration step.
  void execScript(const char* sql) {
    if (PQsendQuery(connection_, sql) == 0) lost();
    await();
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
      rollback();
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

  // True when the connection can no longer be trusted (the server did not answer in time, or
  // the link is gone): it must be dropped rather than used again.
  bool broken() const { return broken_; }
  bool timedOut() const { return timedOut_; }
  PGconn* get() const { return connection_; }

 private:
  // A broken connection is closed rather than rolled back: the server ends the transaction
  // when it sees the link go, or after its idle time-out.
  void rollback() {
    if (broken_) return;
    try {
      exec("ROLLBACK");
    } catch (const Failure&) {
      broken_ = true;
    }
  }

  Result await() {
    while (true) {
      const int flushed = PQflush(connection_);
      if (flushed == 0) break;
      if (flushed < 0) lost();
      waitFor(POLLIN | POLLOUT);
      if (PQconsumeInput(connection_) == 0) lost();
    }
    Result failed;
    Result last;
    while (true) {
      while (PQisBusy(connection_) != 0) {
        waitFor(POLLIN);
        if (PQconsumeInput(connection_) == 0) lost();
      }
      Result next(PQgetResult(connection_));
      if (!next) break;
      const ExecStatusType status = PQresultStatus(next.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (!failed) failed = std::move(next);
      } else {
        last = std::move(next);
      }
    }
    if (failed) fail(failed.get());
    if (!last) lost();
    return last;
  }

  void waitFor(short events) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    pollfd socket{PQsocket(connection_), events, 0};
    if (left.count() <= 0 || poll(&socket, 1, static_cast<int>(left.count())) == 0) {
      broken_ = true;
      timedOut_ = true;
      throw Failure(Error::unavailable, "the PostgreSQL database did not answer in time");
    }
  }

  [[noreturn]] void fail(const PGresult* result) {
    std::string message = trimmed(PQresultErrorMessage(result));
    if (message.empty()) message = trimmed(PQerrorMessage(connection_));
    if (PQstatus(connection_) != CONNECTION_OK) broken_ = true;
    throw Failure(isUnavailable(result) || broken_ ? Error::unavailable : Error::queryFailed,
                  "the PostgreSQL database: " + message);
  }

  [[noreturn]] void lost() {
    broken_ = true;
    throw Failure(Error::unavailable,
                  "the PostgreSQL database: " + trimmed(PQerrorMessage(connection_)));
  }

  PGconn* connection_;
  Deadline deadline_;
  bool broken_ = false;
  bool timedOut_ = false;
};

// A connection of the pool, for the time of one operation and within its deadline. A slot
// whose connection was dropped is connected again first.
class PostgresAccountStore::Lease {
 public:
  explicit Lease(PostgresAccountStore& store, Deadline deadline)
      : store_(store), connection_(nullptr, deadline) {
    std::unique_lock lock(store_.mutex_);
    if (!store_.available_.wait_until(lock, deadline, [this] { return !store_.idle_.empty(); })) {
      lock.unlock();
      store_.markUnavailable();
      throw Failure(Error::unavailable, "no connection to the PostgreSQL database came free");
    }
    PGconn* connection = store_.idle_.back();
    store_.idle_.pop_back();
    lock.unlock();
    if (connection != nullptr && PQstatus(connection) != CONNECTION_OK) {
      PQfinish(connection);
      connection = nullptr;
    }
    if (connection == nullptr) {
      std::string error;
      connection = store_.connect(deadline, error);
      if (connection == nullptr) {
        giveBack(nullptr);
        store_.markUnavailable();
        throw Failure(Error::unavailable, "the PostgreSQL database: " + error);
      }
    }
    connection_ = Connection(connection, deadline);
  }
  explicit Lease(PostgresAccountStore& store) : Lease(store, store.deadline()) {}
  ~Lease() {
    if (connection_.get() == nullptr) return;
    if (connection_.timedOut()) store_.markUnavailable();
    if (connection_.broken()) {
      PQfinish(connection_.get());
      giveBack(nullptr);
    } else {
      giveBack(connection_.get());
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection& operator*() { return connection_; }

 private:
  void giveBack(PGconn* connection) {
    {
      std::lock_guard lock(store_.mutex_);
      store_.idle_.push_back(connection);
    }
    store_.available_.notify_one();
  }

  PostgresAccountStore& store_;
  Connection connection_;
};

PostgresAccountStore::PostgresAccountStore(const std::string& url, int connections,
                                           PostgresSettings settings)
    : parameters_(std::make_unique<Parameters>(url)), settings_(std::move(settings)) {
  if (!settings_.password.empty()) parameters_->set("password", settings_.password);
  // Over TCP a link that went silent is noticed within about the time-out, not the system's
  // two hours of keep-alive; ignored on a Unix socket.
  const auto seconds = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::seconds>(settings_.timeout).count());
  parameters_->fill("keepalives", "1");
  parameters_->fill("keepalives_idle", std::to_string(seconds));
  parameters_->fill("keepalives_interval", "1");
  parameters_->fill("keepalives_count", "3");
  parameters_->fill("tcp_user_timeout", std::to_string(settings_.timeout.count()));
  std::vector<PGconn*> opened;
  const auto closeAll = [&] {
    for (PGconn* open : opened) PQfinish(open);
  };
  for (int i = 0; i < std::max(connections, 1); ++i) {
    std::string error;
    PGconn* connection = connect(deadline(), error);
    if (connection == nullptr) {
      closeAll();
      throw Failure(Error::openFailed, "the PostgreSQL database: " + error);
    }
    opened.push_back(connection);
  }
  try {
    Connection first(opened.front(), std::chrono::steady_clock::now() + migrationTime);
    migrate(first);
  } catch (const Failure& failure) {
    closeAll();
    throw Failure(failure.error() == Error::queryFailed ? Error::schemaFailed : failure.error(),
                  failure.what());
  }
  idle_ = std::move(opened);
}

PGconn* PostgresAccountStore::connect(Deadline deadline, std::string& error) {
  Parameters parameters = *parameters_;
  // libpq waits at least 2 s and counts in whole seconds.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(
      deadline - std::chrono::steady_clock::now() + std::chrono::milliseconds(999));
  parameters.set("connect_timeout", std::to_string(std::max<long long>(2, left.count())));
  PGconn* connection = parameters.connect();
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
    error = connection ? trimmed(PQerrorMessage(connection)) : "out of memory";
    PQfinish(connection);
    return nullptr;
  }
  // The server itself ends what would otherwise wait without end: a statement, a lock wait,
  // and above all a transaction whose instance went away holding its advisory locks. Ending
  // another instance's transaction loses its work, so that waits twice as long as a request
  // waits for a lock: the waiting request gives up first, and the next one goes through.
  const std::string ms = std::to_string(settings_.timeout.count());
  const std::string idleMs = std::to_string(2 * settings_.timeout.count());
  try {
    Connection(connection, deadline)
        .execScript(("SET client_min_messages = warning; SET statement_timeout = " + ms +
                     "; SET lock_timeout = " + ms +
                     "; SET idle_in_transaction_session_timeout = " + idleMs)
                        .c_str());
  } catch (const Failure& failure) {
    error = failure.what();
    PQfinish(connection);
    return nullptr;
  }
  return connection;
}

void PostgresAccountStore::markUnavailable() {
  std::lock_guard lock(mutex_);
  lastUnavailable_ = std::chrono::steady_clock::now();
}

bool PostgresAccountStore::wasRecentlyUnavailable() {
  std::lock_guard lock(mutex_);
  return lastUnavailable_ != std::chrono::steady_clock::time_point{} &&
         std::chrono::steady_clock::now() - lastUnavailable_ < settings_.timeout;
}

PostgresAccountStore::~PostgresAccountStore() {
  for (PGconn* connection : idle_) PQfinish(connection);
}

void PostgresAccountStore::migrate(Connection& connection) {
  connection.transaction([&] {
    connection.exec("SET LOCAL statement_timeout = 0");
    connection.exec("SET LOCAL lock_timeout = 0");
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
  auto& connection = *lease;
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
  auto& connection = *lease;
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
  auto& connection = *lease;
  connection.exec("DELETE FROM codes WHERE expires_at <= $1", {number(now)});
  connection.exec("DELETE FROM failures WHERE at < $1", {number(olderThan)});
  connection.exec("DELETE FROM events WHERE at < $1", {number(olderThan)});
}

std::optional<size_t> PostgresAccountStore::charge(const std::vector<RateCharge>& charges,
                                                   UnixTime now) {
  Lease lease(*this);
  auto& connection = *lease;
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
  // A time-out a moment ago answers at once: a health check must not queue behind requests
  // that are themselves waiting for a database that does not answer.
  if (wasRecentlyUnavailable()) {
    throw Failure(Error::unavailable, "the PostgreSQL database did not answer a moment ago");
  }
  Lease lease(*this);
  (*lease).exec("SELECT 1");
}

// The server's clock is read once a minute and carried forward on this machine's monotonic
// clock, which no change of its wall clock moves: the database's time without a round trip for
// every request.
UnixTime PostgresAccountStore::now() {
  const auto steady = std::chrono::steady_clock::now();
  std::optional<DatabaseTime> last;
  {
    std::lock_guard lock(mutex_);
    last = databaseTime_;
  }
  // While the server does not answer, the time read before serves: the request's own
  // operation gives up soon enough, with no second wait for the clock.
  if (last && (steady - last->readAt < clockReadInterval || wasRecentlyUnavailable())) {
    return last->at(steady);
  }
  try {
    const DatabaseTime read = readDatabaseTime();
    std::lock_guard lock(mutex_);
    databaseTime_ = read;
    return read.at(steady);
  } catch (const Failure&) {
    if (!last) throw;
    return last->at(steady);
  }
}

PostgresAccountStore::DatabaseTime PostgresAccountStore::readDatabaseTime() {
  Lease lease(*this);
  const auto sent = std::chrono::steady_clock::now();
  const Result time = (*lease).exec("SELECT extract(epoch FROM clock_timestamp())::float8");
  const auto answered = std::chrono::steady_clock::now();
  // The server read its clock somewhere within the round trip: its middle is the best guess.
  return DatabaseTime{Connection::real(time, 0, 0), sent + (answered - sent) / 2};
}

std::optional<AccountUser> PostgresAccountStore::userForSession(const std::string& tokenHash,
                                                                UnixTime now, UnixTime idleSince) {
  Lease lease(*this);
  auto& connection = *lease;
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
