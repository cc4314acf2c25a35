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
  // Code requests allowed per address and per client (network address) within the window.
  int codesPerAddress = 5;
  int codesPerClient = 30;
  double rateWindowSeconds = 60 * 60;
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
//   400 "Code expired"                            verify, older than the code lifetime
//   400 "No code was requested for this address."  verify, no code waiting (or used)
//   401 "Not signed in."                          me / sign out, missing or unknown token
//
// Safe to call from several threads at once.
class AccountService {
 public:
  AccountService(AccountStore& store, Mailer& mailer, AccountPolicy policy,
                 Clock clock = systemNow);

  ServiceReply requestCode(std::string_view email, const std::string& clientAddress);
  ServiceReply verify(std::string_view email, std::string_view code);
  ServiceReply me(const std::string& token);
  ServiceReply signOut(const std::string& token);

  // Trimmed and lower-cased address, or nothing when it is not one we will send mail to.
  static std::optional<std::string> normalizeEmail(std::string_view raw);

 private:
  enum class CodeOutcome { match, wrong, locked, expired, none };
  CodeOutcome checkCode(const std::string& email, const std::string& codeHash);
  static std::string codeHash(const std::string& email, std::string_view code);
  static std::string tokenHash(const std::string& token);

  AccountStore& store_;
  Mailer& mailer_;
  AccountPolicy policy_;
  Clock clock_;
  RateLimiter perAddress_;
  RateLimiter perClient_;
};

}  // namespace murmelo::accountd
