#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/AccountStore.h"
#include "server/Clock.h"
#include "server/Mailer.h"
#include "server/RateLimiter.h"
#include "server/ServiceReply.h"

namespace murmelo::accountd {

// The rules the service enforces; the defaults are the production values.
struct AccountPolicy {
  double codeTtlSeconds = 10 * 60;
  int maxWrongAttempts = 5;
  // Code requests allowed per address and per client network within the window.
  int codesPerAddress = 5;
  int codesPerClient = 30;
  double rateWindowSeconds = 60 * 60;
  // Wrong codes an address accepts within the failure window, across all its codes: from one
  // client network, and from all networks together. Each wrong code has a one-in-a-million
  // chance, so 20 a day are at most 7 300 guesses, a 0.73 % chance a year of taking over one
  // chosen address; from one network (10 a day) 0.37 %.
  int wrongCodesPerNetwork = 10;
  int wrongCodesPerAddress = 20;
  double failureWindowSeconds = 24 * 60 * 60;
  // Code mails the whole service sends in an hour, so it cannot be used to flood inboxes.
  int mailsPerHour = 1000;
  // A session unused for this long is over; each use renews it.
  double sessionIdleSeconds = 90 * 24 * 60 * 60;
};

// The four requests of the account protocol, on typed inputs. Messages in the "error" of a
// reply are shown to the user by the app as they stand:
//
//   400 "Enter a valid email address."            request code / verify, bad address
//   429 "Too many codes requested. Try again later."  request code, rate limit
//   502 "Couldn't send the code. Try again."      request code, mail not delivered
//   400 "Enter the full 6-digit code."            verify, not six digits
//   400 "That code didn't match."                 verify, wrong code
//   429 "Too many wrong codes. Request a new code."  verify, fifth wrong code and after
//   429 "Too many wrong codes for this address. Try again later."  verify, failure budget spent
//   503 "Too many codes are being sent. Try again later."  request code, service-wide mail cap
//   400 "Code expired"                            verify, older than the code lifetime
//   400 "No code was requested for this address."  verify, no code waiting (or used)
//   401 "Not signed in."                          me / sign out, missing or unknown token
//
// Safe to call from several threads at once.
class AccountService {
 public:
  // `codeKey` keys the hashes of stored codes (see ServerKey).
  AccountService(AccountStore& store, Mailer& mailer, std::string codeKey, AccountPolicy policy,
                 Clock clock = systemNow);

  // `clientAddress` is the client's network address as text; limits count per network
  // (see ClientAddress::network).
  ServiceReply requestCode(std::string_view email, const std::string& clientAddress);
  ServiceReply verify(std::string_view email, std::string_view code,
                      const std::string& clientAddress);
  ServiceReply me(const std::string& token);
  ServiceReply signOut(const std::string& token);

  // Trimmed and lower-cased address, or nothing when it is not one we will send mail to.
  static std::optional<std::string> normalizeEmail(std::string_view raw);

 private:
  enum class CodeOutcome { match, wrong, locked, overBudget, expired, none };
  CodeDecision decide(const CodeAttempt& attempt, const std::string& hash, UnixTime now,
                      const NewSession& session, CodeOutcome& outcome) const;
  std::string codeHash(const std::string& email, std::string_view code) const;
  static std::string tokenHash(const std::string& token);

  AccountStore& store_;
  Mailer& mailer_;
  std::string codeKey_;
  AccountPolicy policy_;
  Clock clock_;
  RateLimiter perAddress_;
  RateLimiter perClient_;
  RateLimiter allMail_;
};

}  // namespace murmelo::accountd
