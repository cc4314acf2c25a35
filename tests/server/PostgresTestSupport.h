#pragma once

#include <libpq-fe.h>

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

namespace murmelo::accountd::testing {

// A new empty database on the server that tests/support/with-postgres.sh started, as a
// connection URI; empty when there is no such server.
inline std::string freshPostgresDatabase() {
  const char* admin = std::getenv("MURMELO_TEST_POSTGRES_ADMIN");
  const char* any = std::getenv("MURMELO_TEST_POSTGRES");
  if (admin == nullptr || any == nullptr) return {};
  const std::string name = "test_" + std::to_string(getpid()) + "_" +
                           std::to_string(std::random_device()() % 1000000000);
  PGconn* connection = PQconnectdb(admin);
  PQclear(PQexec(connection, ("CREATE DATABASE " + name).c_str()));
  PQfinish(connection);
  std::string uri(any);
  const size_t slash = uri.find("/accounts?");
  return uri.substr(0, slash) + "/" + name + uri.substr(slash + std::string("/accounts").size());
}

// The first column of the first row of one query, as text.
inline std::string postgresValue(const std::string& uri, const std::string& sql) {
  PGconn* connection = PQconnectdb(uri.c_str());
  PGresult* result = PQexec(connection, sql.c_str());
  std::string value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                          ? PQgetvalue(result, 0, 0)
                          : "";
  PQclear(result);
  PQfinish(connection);
  return value;
}

}  // namespace murmelo::accountd::testing
