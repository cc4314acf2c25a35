/*
 * Turns the command-line arguments into a ServerOptions. Each option that takes a value is looked
 * up in a table of lambdas that parse and range-check it, and the plain flags are matched
 * directly. Once the loop ends, the rules that span options are checked in turn: a database is
 * given, codes can be delivered, plaintext SMTP goes only to this machine, and there is a key file
 * or one can be derived. Password files are read only after that, and any failure returns a
 * message string instead of options.
 */
#include "server/ServerOptions.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "server/AddressRange.h"
#include "server/ClientAddress.h"

namespace murmelo::accountd {

namespace {

// Accepts only a whole string that from_chars reads and that lies within [min, max]. out is
// written only on success, so a refused value leaves the field at its default, and parse reports
// the error.
template <typename Number>
bool parseNumber(const std::string& text, Number& out, Number min, Number max) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // end must reach the end of the text, so "10s" is refused even though from_chars read the 10,
  // and so are " 10" and "".
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

// Decides whether a mail server is on this machine: the name localhost, or text that
// ClientAddress::parse accepts and reports as loopback; any other name counts as remote.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  const auto address = ClientAddress::parse(host);
  return address && address->isLoopback();
}

// Reads only the first line and drops a trailing carriage return, so a file with CRLF line endings
// gives the same password; an empty file gives an empty string and still returns true.
bool readFirstLine(const std::string& path, std::string& out) {
  std::ifstream file(path);
  if (!file) return false;
  std::getline(file, out);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// rfind from position 0 can only match at the start, so this is a prefix test for either scheme
// spelling.
bool isPostgresUrl(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

}  // namespace

bool ServerOptions::usesPostgres() const {
  return isPostgresUrl(database);
}

// A raw string literal lives as long as the program, so the returned pointer never dangles.
const char* ServerOptions::usage() {
  return R"(Usage: murmelo-accountd --database FILE|postgresql://... [options]

The Murmelo account service: sign-in by e-mail code, session tokens.

  --listen HOST:PORT          address to listen on (default 127.0.0.1:8787; port 0 picks one)
  --listen unix:PATH          a socket file instead, mode 0660: only the service's user and
                              group (the proxy's) may connect, where any local user reaches a
                              loopback port; every peer on it is a trusted proxy
  --database FILE             SQLite file for users, codes and sessions (created if missing);
                              one machine, any number of processes on it
  --database postgresql://... a PostgreSQL database shared by several instances (needs
                              --key-file); keep the password out of the URL, in
                              --database-password-file, ~/.pgpass or PGPASSFILE
  --database-password-file FILE  file whose first line is the PostgreSQL password, such as a
                              systemd credential; an empty file: no password from here
  --database-timeout SECONDS  longest wait for PostgreSQL: connecting, a statement, a lock
                              (twice that for a transaction another instance left idle); then
                              the request is answered 503, and /health too (default 5)
  --dev                       development mode: write codes to the log instead of mailing them
  --code-ttl SECONDS          lifetime of a sign-in code (default 600)
  --max-wrong-codes N         wrong tries before a code is locked (default 5)
  --codes-per-address N       code requests per address per window (default 5)
  --codes-per-client N        code requests per client address per window (default 30)
  --codes-per-wide-network N  code requests per IPv4 /24 or IPv6 /48 per window (default 60)
  --verifies-per-client N     code checks per client address per window (default 20)
  --rate-window SECONDS       window of the two limits above (default 3600)
  --wrong-codes-per-network N wrong codes an address accepts from one client network a day
                              (default 10)
  --wrong-codes-per-address N wrong codes an address accepts from all networks a day
                              (default 20)
  --wrong-codes-per-client N  wrong codes one client network may enter a day, for all
                              addresses together (default 20)
  --mails-per-hour N          code mails the whole service sends per hour (default 1000)
  --mail-queue N              codes waiting for the mail server at most (default 256)
  --session-idle-days DAYS    a session unused this long is over (default 90)
  --key-file FILE             the key of the stored code hashes, created with mode 0600 when
                              missing (default: the database's path + ".key"); with
                              PostgreSQL required, existing, and the same on every instance
  --request-deadline SECONDS  time a client has to send a whole request (default 10)
  --max-body BYTES            largest request body accepted (default 16384)
  --threads N                 request threads (default 4)
  --trusted-proxy ADDRESS[/BITS]  a reverse proxy, or a range of them, whose X-Forwarded-For
                              names the client (repeatable)
  --proxy-hops N              trusted proxies each request passes, so the client is the Nth
                              X-Forwarded-For entry from the end (default 1)
  --allowed-origin ORIGIN     a web origin whose pages may call the service (repeatable);
                              requests with any other Origin header are refused
  --smtp-host HOST            mail server for codes (required unless --dev)
  --smtp-port PORT            default 587
  --smtp-tls starttls|tls|none  default starttls; none only to a mail server on this
                              machine, unless --smtp-allow-plaintext
  --smtp-allow-plaintext      allow --smtp-tls none to another machine: the password and
                              the codes then cross the network readable
  --smtp-user USER            user name for the mail server
  --smtp-password-file FILE   file whose first line is the password, such as a systemd
                              credential (or set MURMELO_SMTP_PASSWORD in the environment)
  --smtp-ca-file FILE         certificate authority for the mail server's certificate
  --mail-from ADDRESS         sender of the code mails (default "Murmelo <no-reply@localhost>")
  --help                      this text
)";
}

// passwordFile, databasePasswordFile and allowPlaintext are set by the lambdas through their
// reference captures and acted on only after every argument is read.
std::variant<ServerOptions, std::string> ServerOptions::parse(const std::vector<std::string>& args,
                                                              const char* smtpPasswordEnv) {
  ServerOptions options;
  std::string passwordFile;
  std::string databasePasswordFile;
  bool allowPlaintext = false;
  using Setter = std::function<bool(const std::string&)>;
  // Keyed by the exact flag; a setter returning false makes parse report the value as invalid. The
  // setters of repeatable options append, and all others overwrite, so the last occurrence wins.
  const std::map<std::string, Setter> valued = {
      {"--listen",
       [&](const std::string& v) {
         options.listen = v;
         return !v.empty();
       }},
      {"--database",
       [&](const std::string& v) {
         options.database = v;
         return !v.empty();
       }},
      {"--code-ttl",
       [&](const std::string& v) {
         // Seconds as a double, so 90.5 is accepted; anything below 1 or above one day is refused.
         return parseNumber(v, options.policy.codeTtlSeconds, 1.0, 86400.0);
       }},
      {"--max-wrong-codes",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.maxWrongAttempts, 1, 100);
       }},
      {"--codes-per-address",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.codesPerAddress, 1, 1000000);
       }},
      {"--codes-per-client",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.codesPerClient, 1, 1000000);
       }},
      {"--wrong-codes-per-network",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.wrongCodesPerNetwork, 1, 1000);
       }},
      {"--wrong-codes-per-address",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.wrongCodesPerAddress, 1, 1000);
       }},
      {"--mails-per-hour",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.mailsPerHour, 1, 10000000);
       }},
      {"--mail-queue",
       [&](const std::string& v) {
         // Typed bounds are needed because Number is deduced from out, min and max together: plain
         // int literals would clash with the size_t field and fail to compile.
         return parseNumber(v, options.mailQueue, size_t{1}, size_t{100000});
       }},
      {"--session-idle-days",
       [&](const std::string& v) {
         double days = 0;
         if (!parseNumber(v, days, 0.001, 3650.0)) return false;
         // Days become seconds: 90 days is 7,776,000 seconds, and the smallest value, 0.001 days,
         // is 86.4 seconds.
         options.policy.sessionIdleSeconds = days * 24 * 60 * 60;
         return true;
       }},
      {"--database-password-file",
       [&](const std::string& v) {
         databasePasswordFile = v;
         return !v.empty();
       }},
      {"--database-timeout",
       [&](const std::string& v) {
         double seconds = 0;
         if (!parseNumber(v, seconds, 0.5, 600.0)) return false;
         // Truncated to whole milliseconds: 2.5 gives 2500 ms, the minimum 0.5 gives 500 ms.
         options.postgres.timeout = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
         return true;
       }},
      {"--key-file",
       [&](const std::string& v) {
         options.keyFile = v;
         return !v.empty();
       }},
      {"--request-deadline",
       [&](const std::string& v) {
         return parseNumber(v, options.limits.requestDeadlineSeconds, 1u, 300u);
       }},
      {"--rate-window",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.rateWindowSeconds, 1.0, 7 * 86400.0);
       }},
      {"--max-body",
       [&](const std::string& v) {
         // The body limit ranges from 64 bytes up to 1,048,576 (1 << 20).
         return parseNumber(v, options.limits.maxBodyBytes, size_t{64}, size_t{1} << 20);
       }},
      {"--trusted-proxy",
       [&](const std::string& v) {
         // The value is only checked here; trustedProxies keeps the text as given, not the parsed
         // range.
         if (!AddressRange::parse(v)) return false;
         options.trustedProxies.push_back(v);
         return true;
       }},
      {"--proxy-hops",
       [&](const std::string& v) { return parseNumber(v, options.proxyHops, 1u, 10u); }},
      {"--allowed-origin",
       [&](const std::string& v) {
         options.allowedOrigins.push_back(v);
         return !v.empty();
       }},
      {"--codes-per-wide-network",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.codesPerWideNetwork, 1, 1000000);
       }},
      {"--verifies-per-client",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.verifiesPerClient, 1, 1000000);
       }},
      {"--wrong-codes-per-client",
       [&](const std::string& v) {
         return parseNumber(v, options.policy.wrongCodesPerClient, 1, 1000);
       }},
      {"--threads",
       [&](const std::string& v) { return parseNumber(v, options.limits.threads, 1u, 64u); }},
      {"--smtp-host",
       [&](const std::string& v) {
         options.smtp.host = v;
         return !v.empty();
       }},
      {"--smtp-port",
       [&](const std::string& v) { return parseNumber(v, options.smtp.port, 1, 65535); }},
      {"--smtp-tls",
       [&](const std::string& v) {
         // Only these three spellings, in lower case, are accepted; "STARTTLS" is refused.
         if (v == "starttls")
           options.smtp.tls = SmtpSettings::Tls::startTls;
         else if (v == "tls")
           options.smtp.tls = SmtpSettings::Tls::implicit;
         else if (v == "none")
           options.smtp.tls = SmtpSettings::Tls::none;
         else
           return false;
         return true;
       }},
      {"--smtp-user",
       [&](const std::string& v) {
         // Unlike the other text options, an empty user name is accepted.
         options.smtp.user = v;
         return true;
       }},
      {"--smtp-password-file",
       [&](const std::string& v) {
         passwordFile = v;
         return !v.empty();
       }},
      {"--smtp-ca-file",
       [&](const std::string& v) {
         options.smtp.caFile = v;
         return !v.empty();
       }},
      {"--mail-from",
       [&](const std::string& v) {
         options.smtp.from = v;
         return !v.empty();
       }},
  };

  // Arguments are read from left to right, and an option that takes a value consumes the next
  // argument whatever it is, so "--listen --dev" sets listen to "--dev".
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--dev") {
      options.dev = true;
    } else if (arg == "--smtp-allow-plaintext") {
      allowPlaintext = true;
    } else if (arg == "--help" || arg == "-h") {
      // Returns before any check that spans options, so a missing --database or an invalid
      // argument after --help is never reported.
      options.help = true;
      return options;
    } else if (const auto it = valued.find(arg); it != valued.end()) {
      // An option that takes a value but comes last has nothing to read.
      if (i + 1 >= args.size()) return arg + " needs a value";
      // ++i steps past the value so the next pass does not read it as a flag; args[i] in the
      // message is that value.
      if (!it->second(args[++i])) return "invalid value for " + arg + ": \"" + args[i] + "\"";
    } else {
      return "unknown argument \"" + arg + "\"";
    }
  }

  if (options.database.empty()) return std::string("--database FILE is required");
  // Outside development mode codes have to be mailed, so a mail server must be named.
  if (!options.dev && options.smtp.host.empty()) {
    return std::string("either --dev or --smtp-host HOST is required to deliver codes");
  }
  // Plaintext SMTP to a host that is not loopback needs --smtp-allow-plaintext; in --dev, where
  // codes go to the log, this check is skipped.
  if (!options.dev && options.smtp.tls == SmtpSettings::Tls::none && !allowPlaintext &&
      !isLoopbackHost(options.smtp.host)) {
    return std::string(
        "--smtp-tls none sends the password and the codes readable over the network: only to "
        "a mail server on this machine, unless --smtp-allow-plaintext says that is intended");
  }
  // With SQLite the key file sits beside the database: "data/accounts.db" gives
  // "data/accounts.db.key". With PostgreSQL, database is a URL and not a file path, and every
  // instance must share one key, so the file has to be named.
  if (options.keyFile.empty()) {
    if (options.usesPostgres()) {
      return std::string(
          "--key-file FILE is required with PostgreSQL: every instance must use the same key");
    }
    options.keyFile = options.database + ".key";
  }
  // A CR or LF in the sender would end the From header early and let this value add header lines
  // to every code mail.
  if (options.smtp.from.find_first_of("\r\n") != std::string::npos) {
    return std::string("--mail-from must be one line");
  }
  // An unreadable file is an error, but an empty one only leaves the password empty.
  if (!databasePasswordFile.empty() &&
      !readFirstLine(databasePasswordFile, options.postgres.password)) {
    return "cannot read the database password file " + databasePasswordFile;
  }
  // The file wins over the environment variable, which is used only when no --smtp-password-file
  // was given; a null pointer leaves the password unchanged.
  if (!passwordFile.empty()) {
    if (!readFirstLine(passwordFile, options.smtp.password)) {
      return "cannot read the password file " + passwordFile;
    }
  } else if (smtpPasswordEnv != nullptr) {
    options.smtp.password = smtpPasswordEnv;
  }
  return options;
}

}  // namespace murmelo::accountd
