#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/AccountUser.h"

namespace murmelo::accountd {

// A sign-in code waiting for its address to be verified. Only a keyed hash of the code is
// kept.
struct PendingCode {
  std::string codeHash;
  UnixTime expiresAt = 0;
  int wrongAttempts = 0;

  bool operator==(const PendingCode&) const = default;
};

// One code check: which address, from which client network (and the wider block around
// it), and the start of the period whose wrong codes count.
struct CodeCheck {
  std::string email;
  std::string network;
  std::string wideNetwork;
  UnixTime now = 0;
  UnixTime failuresSince = 0;
};

// What a code check sees: the pending code of the address, if any, and the wrong codes
// entered since `CodeCheck::failuresSince`: for the address from the client's network and
// from every network, and from the client's network and its wider block for any address.
struct CodeAttempt {
  std::optional<PendingCode> pending;
  int failuresFromNetwork = 0;
  int failuresOfAddress = 0;
  int failuresFromClient = 0;
  int failuresFromWideNetwork = 0;
};

// One limit an event counts against: at most `limit` events of `key` within any
// `windowSeconds`.
struct RateCharge {
  std::string key;
  int limit = 0;
  double windowSeconds = 0;
};

// A session to open when the code matched: the user is created first when the address has
// none yet.
struct NewSession {
  AccountUser ifNewUser;
  std::string tokenHash;
};

// What a code check decides.
struct CodeDecision {
  std::optional<PendingCode> next;    // replaces the pending code; nothing removes it
  bool wrongCode = false;             // counts one wrong code against address and networks
  std::optional<NewSession> session;  // signs in
};

// Users, pending codes, wrong codes, rate-limited events and sessions. SQLite serves one
// machine, PostgreSQL several instances; every operation that must not interleave with
// another instance's (checking a code and signing in, spending a limit, renewing a session)
// is one call here rather than a read and a write in the service, and every limit lives
// here rather than in one process's memory.
class AccountStore {
 public:
  // badAddress: where the database is cannot be understood (a malformed URL); unavailable:
  // the database did not answer within its time-out, so the request may be tried again.
  enum class Error { openFailed, schemaFailed, queryFailed, badAddress, unavailable };

  // Raised by every operation that the database could not carry out; nothing of that
  // operation is then written.
  class Failure : public std::runtime_error {
   public:
    Failure(Error error, const std::string& description)
        : std::runtime_error(description), error_(error) {}
    Error error() const { return error_; }

   private:
    Error error_;
  };

  using CodeDecider = std::function<CodeDecision(const CodeAttempt&)>;

  virtual ~AccountStore() = default;

  // Replaces any pending code of the address.
  virtual void putCode(const std::string& email, const PendingCode& code) = 0;
  // Reads, decides and writes back in one transaction: the code, the wrong-code count, and
  // on a match the user and the session. Two checks of one code cannot both see it unused,
  // no wrong code is lost, and a failure leaves the code as it was. Returns the signed-in
  // user when the decision opened a session.
  virtual std::optional<AccountUser> decideCode(const CodeCheck& check,
                                                const CodeDecider& decide) = 0;
  // Forgets codes that expired by `now`, and wrong codes and events from before `olderThan`.
  virtual void removeExpired(UnixTime now, UnixTime olderThan) = 0;

  // Records one event against every charge when each is within its limit, and nothing at
  // all otherwise: a refused request spends no budget. Nothing when recorded, otherwise the
  // index of the first charge over its limit.
  virtual std::optional<size_t> charge(const std::vector<RateCharge>& charges, UnixTime now) = 0;
  // Wrong codes entered for any address since `since`.
  virtual int failuresSince(UnixTime since) = 0;
  // Raises Failure when the database cannot be reached; for health checks.
  virtual void ping() = 0;
  // The database's own time. Every instance on one database reads the same clock here, so
  // budgets, code lifetimes and sessions do not depend on how well each machine keeps time.
  virtual UnixTime now() = 0;

  // The user of a session that was used after `idleSince`, which renews it (its last use
  // becomes `now`); a session idle since before is removed and answers nothing.
  virtual std::optional<AccountUser> userForSession(const std::string& tokenHash, UnixTime now,
                                                    UnixTime idleSince) = 0;
  // True when a session was removed.
  virtual bool removeSession(const std::string& tokenHash) = 0;
};

}  // namespace murmelo::accountd
