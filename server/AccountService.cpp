#include "server/AccountService.h"

#include <algorithm>
#include <cctype>

#include "core/Log.h"
#include "server/Secrets.h"

namespace murmelo::accountd {

namespace {

constexpr size_t maxEmailLength = 254;

nlohmann::json userJson(const AccountUser& user) {
  return {{"id", user.id}, {"email", user.email}, {"createdAt", user.createdAt}};
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters that could end an address or change the meaning of a mail header; CR and LF
// above all, which would let an address write headers of its own.
bool isForbiddenInAddress(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == ' ' || std::string_view("<>()[]\\,;:\"").find(
                                                  static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

AccountService::AccountService(AccountStore& store, Mailer& mailer, AccountPolicy policy,
                               Clock clock)
    : store_(store),
      mailer_(mailer),
      policy_(policy),
      clock_(std::move(clock)),
      perAddress_(policy.codesPerAddress, policy.rateWindowSeconds),
      perClient_(policy.codesPerClient, policy.rateWindowSeconds) {}

std::optional<std::string> AccountService::normalizeEmail(std::string_view raw) {
  while (!raw.empty() && isSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && isSpace(raw.back())) raw.remove_suffix(1);
  std::string email(raw);
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) {
    return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
  });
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

std::string AccountService::codeHash(const std::string& email, std::string_view code) {
  return Secrets::sha256Hex(email + "\n" + std::string(code));
}

std::string AccountService::tokenHash(const std::string& token) {
  return Secrets::sha256Hex(token);
}

ServiceReply AccountService::requestCode(std::string_view rawEmail,
                                         const std::string& clientAddress) {
  const auto email = normalizeEmail(rawEmail);
  if (!email) return ServiceReply::error(400, "Enter a valid email address.");

  const UnixTime now = clock_();
  if (!perClient_.allow(clientAddress, now) || !perAddress_.allow(*email, now)) {
    return ServiceReply::error(429, "Too many codes requested. Try again later.");
  }

  store_.removeExpiredCodes(now);
  const std::string code = Secrets::newSignInCode();
  store_.putCode(*email, PendingCode{codeHash(*email, code), now + policy_.codeTtlSeconds, 0});

  const int validMinutes = std::max(1, static_cast<int>(policy_.codeTtlSeconds / 60));
  if (const auto failure = mailer_.sendCode(*email, code, validMinutes)) {
    murmelo::log("sign-in code not sent", failure->description);
    return ServiceReply::error(502, "Couldn't send the code. Try again.");
  }
  return ServiceReply{200, {{"ok", true}}, {}};
}

AccountService::CodeOutcome AccountService::checkCode(const std::string& email,
                                                      const std::string& hash) {
  const UnixTime now = clock_();
  CodeOutcome outcome = CodeOutcome::none;
  store_.decideCode(email, [&](std::optional<PendingCode> pending) -> std::optional<PendingCode> {
    if (!pending) {
      outcome = CodeOutcome::none;
      return pending;
    }
    if (now >= pending->expiresAt) {
      outcome = CodeOutcome::expired;
      return std::nullopt;
    }
    // A locked code stays until it expires or a new one replaces it, so later tries keep
    // getting the lock-out message rather than "no code".
    if (pending->wrongAttempts >= policy_.maxWrongAttempts) {
      outcome = CodeOutcome::locked;
      return pending;
    }
    if (Secrets::equalConstantTime(pending->codeHash, hash)) {
      outcome = CodeOutcome::match;  // single use
      return std::nullopt;
    }
    ++pending->wrongAttempts;
    outcome = pending->wrongAttempts >= policy_.maxWrongAttempts ? CodeOutcome::locked
                                                                 : CodeOutcome::wrong;
    return pending;
  });
  return outcome;
}

ServiceReply AccountService::verify(std::string_view rawEmail, std::string_view code) {
  const auto email = normalizeEmail(rawEmail);
  if (!email) return ServiceReply::error(400, "Enter a valid email address.");
  if (code.size() != 6 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return ServiceReply::error(400, "Enter the full 6-digit code.");
  }

  switch (checkCode(*email, codeHash(*email, code))) {
    case CodeOutcome::none:
      return ServiceReply::error(400, "No code was requested for this address.");
    case CodeOutcome::expired:
      return ServiceReply::error(400, "Code expired");
    case CodeOutcome::locked:
      return ServiceReply::error(429, "Too many wrong codes. Request a new code.");
    case CodeOutcome::wrong:
      return ServiceReply::error(400, "That code didn't match.");
    case CodeOutcome::match:
      break;
  }

  const UnixTime now = clock_();
  const AccountUser user = store_.userForEmail(*email, AccountUser{Secrets::newUserId(), *email, now});
  const std::string token = Secrets::newSessionToken();
  store_.addSession(tokenHash(token), user.id, now);
  return ServiceReply{200, {{"token", token}, {"user", userJson(user)}}, {}};
}

ServiceReply AccountService::me(const std::string& token) {
  const auto user = token.empty() ? std::nullopt : store_.userForSession(tokenHash(token));
  if (!user) return ServiceReply::error(401, "Not signed in.");
  return ServiceReply{200, {{"user", userJson(*user)}}, {}};
}

ServiceReply AccountService::signOut(const std::string& token) {
  if (token.empty() || !store_.removeSession(tokenHash(token))) {
    return ServiceReply::error(401, "Not signed in.");
  }
  return ServiceReply{200, {{"ok", true}}, {}};
}

}  // namespace murmelo::accountd
