#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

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

// One code check: which address, from which client network, and the start of the period
// whose wrong codes count against the address.
struct CodeCheck {
  std::string email;
  std::string network;
  UnixTime now = 0;
  UnixTime failuresSince = 0;
};

// What a code check sees: the pending code of the address, if any, and the wrong codes
// entered for the address since `CodeCheck::failuresSince`, from the client's network and
// from every network.
struct CodeAttempt {
  std::optional<PendingCode> pending;
  int failuresFromNetwork = 0;
  int failuresOfAddress = 0;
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
  bool wrongCode = false;             // counts one wrong code against address and network
  std::optional<NewSession> session;  // signs in
};

// Users, pending codes, wrong codes and sessions. SQLite serves one machine; a server
// database can take its place behind this interface, so every operation that must not
// interleave with another instance's (checking a code and signing in, renewing a session)
// is one call here rather than a read and a write in the service.
class AccountStore {
 public:
  enum class Error { openFailed, schemaFailed, queryFailed };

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
  // Forgets codes that expired by `now` and wrong codes from before `failuresBefore`.
  virtual void removeExpired(UnixTime now, UnixTime failuresBefore) = 0;

  // The user of a session that was used after `idleSince`, which renews it (its last use
  // becomes `now`); a session idle since before is removed and answers nothing.
  virtual std::optional<AccountUser> userForSession(const std::string& tokenHash, UnixTime now,
                                                    UnixTime idleSince) = 0;
  // True when a session was removed.
  virtual bool removeSession(const std::string& tokenHash) = 0;
};

}  // namespace murmelo::accountd
