#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/AccountUser.h"

namespace murmelo::accountd {

// A sign-in code waiting for its address to be verified. Only a hash of the code is kept.
struct PendingCode {
  std::string codeHash;
  UnixTime expiresAt = 0;
  int wrongAttempts = 0;

  bool operator==(const PendingCode&) const = default;
};

// Users, pending codes and sessions. SQLite serves one machine; a server database can take
// its place behind this interface, so every operation that must not interleave with another
// instance's (checking a code, creating a user) is one call here rather than a read and a
// write in the service.
class AccountStore {
 public:
  enum class Error { openFailed, schemaFailed, queryFailed };

  // Raised by every operation that the database could not carry out.
  class Failure : public std::runtime_error {
   public:
    Failure(Error error, const std::string& description)
        : std::runtime_error(description), error_(error) {}
    Error error() const { return error_; }

   private:
    Error error_;
  };

  // Receives the address's pending code (if any) and returns what replaces it (nothing
  // removes it).
  using CodeDecision = std::function<std::optional<PendingCode>(std::optional<PendingCode>)>;

  virtual ~AccountStore() = default;

  // Replaces any pending code of the address.
  virtual void putCode(const std::string& email, const PendingCode& code) = 0;
  // Reads, decides and writes back in one transaction, so two checks of one code cannot
  // both see it unused.
  virtual void decideCode(const std::string& email, const CodeDecision& decide) = 0;
  virtual void removeExpiredCodes(UnixTime now) = 0;

  // The account of the address; `ifNew` is stored and returned when there is none yet.
  virtual AccountUser userForEmail(const std::string& email, const AccountUser& ifNew) = 0;

  virtual void addSession(const std::string& tokenHash, const std::string& userId,
                          UnixTime createdAt) = 0;
  virtual std::optional<AccountUser> userForSession(const std::string& tokenHash) = 0;
  // True when a session was removed.
  virtual bool removeSession(const std::string& tokenHash) = 0;
};

}  // namespace murmelo::accountd
