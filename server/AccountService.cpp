#include "server/AccountService.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/log/DiagnosticLog.h"
#include "server/ClientAddress.h"
#include "server/Secrets.h"

namespace murmelo::accountd {

namespace {

constexpr size_t maxEmailLength = 254;

nlohmann::json userJson(const AccountUser& user) {
  return {{"id", user.id}, {"email", user.email}, {"createdAt", user.createdAt}};
}

// The keys that per-client limits count against: the client's network and its wider block.
struct ClientKeys {
  std::string network;
  std::string wideNetwork;
};

ClientKeys keysOf(const std::string& clientAddress) {
  const auto parsed = ClientAddress::parse(clientAddress);
  if (!parsed) return {clientAddress, clientAddress};
  return {parsed->network(), parsed->wideNetwork()};
}

constexpr double hour = 60 * 60;

bool isSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Characters that could end an address or change the meaning of a mail header; CR and LF
// above all, which would let an address write headers of its own.
bool isForbiddenInAddress(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == ' ' ||
         std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

AccountService::AccountService(AccountStore& store, Mailer& mailer, std::string codeKey,
                               AccountPolicy policy, Clock clock)
    : store_(store),
      mailer_(mailer),
      codeKey_(std::move(codeKey)),
      policy_(policy),
      clock_(clock ? std::move(clock) : Clock([&store] { return store.now(); })) {}

std::optional<std::string> AccountService::normalizeEmail(std::string_view raw) {
  while (!raw.empty() && isSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && isSpace(raw.back())) raw.remove_suffix(1);
  std::string email(raw);
  std::transform(email.begin(), email.end(), email.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  const size_t at = email.find('@');
  if (email.size() > maxEmailLength || at == std::string::npos || at == 0 ||
      at + 1 == email.size() || email.find('@', at + 1) != std::string::npos ||
      email.find('.') == std::string::npos) {
    return std::nullopt;
  }
  if (std::any_of(email.begin(), email.end(),
                  [](char c) { return isForbiddenInAddress(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return email;
}

// Keyed: six digits are a million candidates, which a plain hash would give away in a second.
std::string AccountService::codeHash(const std::string& email, std::string_view code) const {
  return Secrets::hmacSha256Hex(codeKey_, email + "\n" + std::string(code));
}

std::string AccountService::tokenHash(const std::string& token) {
  return Secrets::sha256Hex(token);
}

ServiceReply AccountService::requestCode(std::string_view rawEmail,
                                         const std::string& clientAddress) {
  const auto email = normalizeEmail(rawEmail);
  if (!email) return ServiceReply::error(400, "Enter a valid email address.");

  const UnixTime now = clock_();
  if (const auto refused = store_.charge(requestCharges(*email, clientAddress), now)) {
    if (*refused == 0) {
      murmelo::log("sign-in code not sent", "the service-wide limit of mails per hour is reached");
      return ServiceReply::error(503, "Too many codes are being sent. Try again later.");
    }
    return ServiceReply::error(429, "Too many codes requested. Try again later.");
  }

  store_.removeExpired(
      now, now - std::max({policy_.failureWindowSeconds, policy_.rateWindowSeconds, hour}));
  const std::string code = Secrets::newSignInCode();
  store_.putCode(*email, PendingCode{codeHash(*email, code), now + policy_.codeTtlSeconds, 0});

  const int validMinutes = std::max(1, static_cast<int>(policy_.codeTtlSeconds / 60));
  if (const auto failure = mailer_.sendCode(*email, code, validMinutes)) {
    murmelo::log("sign-in code not sent", failure->description);
    return ServiceReply::error(502, "Couldn't send the code. Try again.");
  }
  return ServiceReply{200, {{"ok", true}}, {}};
}

// The service-wide mail cap comes first: when it is reached the request is answered 503
// whoever sends it. All are spent together or not at all (see AccountStore::charge).
std::vector<RateCharge> AccountService::requestCharges(const std::string& email,
                                                       const std::string& clientAddress) const {
  const auto client = keysOf(clientAddress);
  const double window = policy_.rateWindowSeconds;
  return {{"mail", policy_.mailsPerHour, hour},
          {"code-wide:" + client.wideNetwork, policy_.codesPerWideNetwork, window},
          {"code-client:" + client.network, policy_.codesPerClient, window},
          {"code-address:" + email, policy_.codesPerAddress, window}};
}

std::optional<AccountService::CodeOutcome> AccountService::overBudget(
    const CodeAttempt& attempt) const {
  if (attempt.failuresFromClient >= policy_.wrongCodesPerClient ||
      attempt.failuresFromWideNetwork >= policy_.wrongCodesPerWideNetwork) {
    return CodeOutcome::clientOverBudget;
  }
  if (attempt.failuresFromNetwork >= policy_.wrongCodesPerNetwork ||
      attempt.failuresOfAddress >= policy_.wrongCodesPerAddress) {
    return CodeOutcome::addressOverBudget;
  }
  return std::nullopt;
}

CodeDecision AccountService::decide(const CodeAttempt& attempt, const std::string& hash,
                                    UnixTime now, const NewSession& session,
                                    CodeOutcome& outcome) const {
  const auto& pending = attempt.pending;
  // Checked before the code is looked at, so a spent budget gives no guess at all, not even
  // one with the right code; and before whether a code waits, so the answer tells nothing
  // about that either.
  if (const auto spent = overBudget(attempt)) {
    outcome = *spent;
    return {pending, false, std::nullopt};
  }
  // No code, an expired one and a locked one are answered and counted exactly as a wrong
  // code: any other answer, or a budget left differently, would tell anyone who types an
  // address whether its owner is signing in at the moment.
  outcome = CodeOutcome::wrong;
  if (!pending) return {pending, true, std::nullopt};
  if (now >= pending->expiresAt) return {std::nullopt, true, std::nullopt};
  // A locked code stays until it expires or a new one replaces it, so not even the right
  // code gets through.
  if (pending->wrongAttempts >= policy_.maxWrongAttempts) return {pending, true, std::nullopt};
  if (Secrets::equalConstantTime(pending->codeHash, hash)) {
    outcome = CodeOutcome::match;  // single use
    return {std::nullopt, false, session};
  }
  PendingCode next = *pending;
  ++next.wrongAttempts;
  return {next, true, std::nullopt};
}

ServiceReply AccountService::verify(std::string_view rawEmail, std::string_view code,
                                    const std::string& clientAddress) {
  const auto email = normalizeEmail(rawEmail);
  if (!email) return ServiceReply::error(400, "Enter a valid email address.");
  if (code.size() != 6 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return ServiceReply::error(400, "Enter the full 6-digit code.");
  }

  const UnixTime now = clock_();
  const auto client = keysOf(clientAddress);
  if (store_.charge({{"verify-wide:" + client.wideNetwork, policy_.verifiesPerWideNetwork,
                      policy_.rateWindowSeconds},
                     {"verify-client:" + client.network, policy_.verifiesPerClient,
                      policy_.rateWindowSeconds}},
                    now)) {
    return ServiceReply::error(429, "Too many attempts. Try again later.");
  }
  // Drawn before the transaction: a failing random source must not cost the code.
  const std::string token = Secrets::newSessionToken();
  const NewSession session{AccountUser{Secrets::newUserId(), *email, now}, tokenHash(token)};
  const std::string hash = codeHash(*email, code);
  const CodeCheck check{*email, client.network, client.wideNetwork, now,
                        now - policy_.failureWindowSeconds};
  CodeOutcome outcome = CodeOutcome::wrong;
  const auto user = store_.decideCode(check, [&](const CodeAttempt& attempt) {
    return decide(attempt, hash, now, session, outcome);
  });

  switch (outcome) {
    case CodeOutcome::addressOverBudget:
      return ServiceReply::error(429, "Too many wrong codes for this address. Try again later.");
    case CodeOutcome::clientOverBudget:
      return ServiceReply::error(429, "Too many wrong codes from your network. Try again later.");
    case CodeOutcome::wrong:
      watchWrongCodes(now);
      return ServiceReply::error(400, "That code didn't match.");
    case CodeOutcome::match:
      break;
  }
  if (!user) throw std::runtime_error("the session was not opened");
  return ServiceReply{200, {{"token", token}, {"user", userJson(*user)}}, {}};
}

// Wrong codes spread over many addresses and networks pass every budget; only their sum over
// the service shows such guessing. Logged at most once an hour per process.
void AccountService::watchWrongCodes(UnixTime now) {
  {
    std::lock_guard lock(alertMutex_);
    if (now - lastAlert_ < hour) return;
  }
  const int recent = store_.failuresSince(now - hour);
  if (recent < policy_.wrongCodesAlertPerHour) return;
  std::lock_guard lock(alertMutex_);
  if (now - lastAlert_ < hour) return;
  lastAlert_ = now;
  murmelo::log("sign-in codes under attack",
               std::to_string(recent) + " wrong codes in the last hour across the service (" +
                   std::to_string(policy_.wrongCodesAlertPerHour) + " or more is unusual)");
}

ServiceReply AccountService::me(const std::string& token) {
  const UnixTime now = clock_();
  const auto user = token.empty() ? std::nullopt
                                  : store_.userForSession(tokenHash(token), now,
                                                          now - policy_.sessionIdleSeconds);
  if (!user) return ServiceReply::error(401, "Not signed in.");
  return ServiceReply{200, {{"user", userJson(*user)}}, {}};
}

ServiceReply AccountService::signOut(const std::string& token) {
  // An expired session answers like a revoked one (the look-up removes it).
  const UnixTime now = clock_();
  if (token.empty() ||
      !store_.userForSession(tokenHash(token), now, now - policy_.sessionIdleSeconds) ||
      !store_.removeSession(tokenHash(token))) {
    return ServiceReply::error(401, "Not signed in.");
  }
  return ServiceReply{200, {{"ok", true}}, {}};
}

}  // namespace murmelo::accountd
