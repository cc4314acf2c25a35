#pragma once

#include <libpq-fe.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

// The test server's main process and every process it started, found through /proc.
inline std::vector<pid_t> postgresProcesses() {
  const char* main = std::getenv("MURMELO_TEST_POSTGRES_PID");
  if (main == nullptr) return {};
  const pid_t parent = static_cast<pid_t>(std::atoi(main));
  std::vector<pid_t> found{parent};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "PID (COMMAND) STATE PPID ...": the command may hold spaces and parentheses.
    const size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// The whole test server stopped with SIGSTOP, as a machine that froze or a link that went
// silent looks to its clients; resumed (SIGCONT) when the object goes, whatever the test did.
class StoppedPostgres {
 public:
  StoppedPostgres() : processes_(postgresProcesses()) {
    for (const pid_t pid : processes_) kill(pid, SIGSTOP);
  }
  ~StoppedPostgres() { resume(); }
  StoppedPostgres(const StoppedPostgres&) = delete;
  StoppedPostgres& operator=(const StoppedPostgres&) = delete;

  bool stopped() const { return !processes_.empty(); }
  void resume() {
    for (const pid_t pid : processes_) kill(pid, SIGCONT);
    processes_.clear();
  }

 private:
  std::vector<pid_t> processes_;
};

}  // namespace murmelo::accountd::testing
