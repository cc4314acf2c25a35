#pragma once

#include <string>
#include <variant>
#include <vector>

#include "server/AccountService.h"
#include "server/HttpServer.h"
#include "server/PostgresAccountStore.h"
#include "server/SmtpSettings.h"

namespace murmelo::accountd {

// Everything the command line and environment set.
struct ServerOptions {
  std::string listen = "127.0.0.1:8787";
  std::string database;
  std::string keyFile;  // empty: the database's path + ".key"
  PostgresSettings postgres;
  size_t mailQueue = 256;
  bool dev = false;
  bool help = false;
  AccountPolicy policy;
  HttpLimits limits;
  std::vector<std::string> trustedProxies;  // addresses or CIDR ranges
  unsigned proxyHops = 1;
  std::vector<std::string> allowedOrigins;
  SmtpSettings smtp;

  // Reads the arguments (without the program name) and, for the SMTP password, the
  // environment variable MURMELO_SMTP_PASSWORD or the file named by --smtp-password-file:
  // never a flag, which any user could read in the process list. The database password
  // likewise comes from the file named by --database-password-file (empty: none). A string on
  // error.
  static std::variant<ServerOptions, std::string> parse(const std::vector<std::string>& args,
                                                        const char* smtpPasswordEnv);

  static const char* usage();

  // True when --database names a PostgreSQL server rather than an SQLite file.
  bool usesPostgres() const;
};

}  // namespace murmelo::accountd
