#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/AccountStore.h"
#include "server/Clock.h"
#include "server/Mailer.h"
#include "server/ServiceReply.h"

namespace murmelo::accountd {

// The rules the service enforces; the defaults are the production values.
//
// Each wrong code has a one-in-a-million chance. The wrong-code budgets are a day's, and the
// tightest one that applies bounds a guesser:
//   one chosen address, from any number of networks: 20 a day, 7 300 a year: 0.73 % a year;
//   any addresses, from one client network (an IPv4 address, an IPv6 /64): 20 a day: 0.73 %
//   a year of taking any one of them, however many codes it requests;
//   any addresses, from one /24 or /48: 40 a day, 14 600 a year: 1.45 % a year.
// Only an attacker holding many blocks gets further, 1.45 % a year per block, and the
// service-wide count of wrong codes says so in the log.
struct AccountPolicy {
  double codeTtlSeconds = 10 * 60;
  int maxWrongAttempts = 5;
  // Code requests allowed per address, per client network and per wider block (IPv4 /24,
  // IPv6 /48) within the window.
  int codesPerAddress = 5;
  int codesPerClient = 30;
  int codesPerWideNetwork = 60;
  // Verify requests allowed per client network and per wider block within the window.
  int verifiesPerClient = 20;
  int verifiesPerWideNetwork = 60;
  double rateWindowSeconds = 60 * 60;
  // Wrong codes accepted within the failure window: for one address from one client network
  // and from all networks together; from one client network and one wider block for all
  // addresses together. A spent budget refuses even the right code.
  int wrongCodesPerNetwork = 10;
  int wrongCodesPerAddress = 20;
  int wrongCodesPerClient = 20;
  int wrongCodesPerWideNetwork = 40;
  double failureWindowSeconds = 24 * 60 * 60;
  // Wrong codes in an hour, over the whole service, that are logged as a guessing attack.
  int wrongCodesAlertPerHour = 200;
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
//   400 "That code didn't match."                 verify, wrong code, and also no code
//                                                 waiting, an expired code, and a code locked
//                                                 by five wrong ones (which then refuses even
//                                                 the right one): alike, so nobody learns
//                                                 that a sign-in is pending; all count as
//                                                 wrong codes
//   429 "Too many wrong codes for this address. Try again later."  verify, address budget
//   429 "Too many wrong codes from your network. Try again later."  verify, client budget
//   429 "Too many attempts. Try again later."     verify, rate limit of the client
//   503 "Too many codes are being sent. Try again later."  request code, service-wide mail cap
//   401 "Not signed in."                          me / sign out, missing or unknown token
//
// Every limit is kept in the store, so several processes on one database share them.
// Safe to call from several threads at once.
class AccountService {
 public:
  // `codeKey` keys the hashes of stored codes (see ServerKey). Without a clock the time is the
  // store's (AccountStore::now), which all instances on one database share.
  AccountService(AccountStore& store, Mailer& mailer, std::string codeKey, AccountPolicy policy,
                 Clock clock = {});

  // `clientAddress` is the client's network address as text; limits count per network
  // (see ClientAddress::network).
  ServiceReply requestCode(std::string_view email, const std::string& clientAddress);
  ServiceReply verify(std::string_view email, std::string_view code,
                      const std::string& clientAddress);
  ServiceReply me(const std::string& token);
  ServiceReply signOut(const std::string& token);
  // Raises when the store cannot be reached.
  void ping() { store_.ping(); }

  // Trimmed and lower-cased address, or nothing when it is not one we will send mail to.
  static std::optional<std::string> normalizeEmail(std::string_view raw);

 private:
  enum class CodeOutcome { match, wrong, addressOverBudget, clientOverBudget };
  CodeDecision decide(const CodeAttempt& attempt, const std::string& hash, UnixTime now,
                      const NewSession& session, CodeOutcome& outcome) const;
  std::optional<CodeOutcome> overBudget(const CodeAttempt& attempt) const;
  std::vector<RateCharge> requestCharges(const std::string& email,
                                         const std::string& clientAddress) const;
  void watchWrongCodes(UnixTime now);
  std::string codeHash(const std::string& email, std::string_view code) const;
  static std::string tokenHash(const std::string& token);

  AccountStore& store_;
  Mailer& mailer_;
  std::string codeKey_;
  AccountPolicy policy_;
  Clock clock_;
  std::mutex alertMutex_;
  UnixTime lastAlert_ = 0;
};

}  // namespace murmelo::accountd
