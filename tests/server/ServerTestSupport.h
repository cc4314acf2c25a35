#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/AccountStore.h"
#include "server/Mailer.h"

namespace murmelo::accountd::testing {

// The key of stored code hashes in tests (a real service reads its own from ServerKey).
inline const std::string testCodeKey(64, '7');

// Runs `work` in `count` child processes started together; true when each returned true.
inline bool inProcesses(int count, const std::function<bool(int)>& work) {
  int start[2];
  if (pipe(start) != 0) return false;
  std::vector<pid_t> children;
  for (int p = 0; p < count; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      char go;
      (void)!read(start[0], &go, 1);  // returns when the parent closes its end
      bool ok = false;
      try {
        ok = work(p);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "process %d: %s\n", p, failure.what());
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  bool all = true;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

// A private folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "accountd-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Hands every operation to another store; tests override the one they change.
class StoreOverlay : public AccountStore {
 public:
  explicit StoreOverlay(AccountStore& store) : store_(store) {}

  void putCode(const std::string& email, const PendingCode& code) override {
    store_.putCode(email, code);
  }
  std::optional<AccountUser> decideCode(const CodeCheck& check,
                                        const CodeDecider& decide) override {
    return store_.decideCode(check, decide);
  }
  void removeExpired(UnixTime now, UnixTime olderThan) override {
    store_.removeExpired(now, olderThan);
  }
  std::optional<size_t> charge(const std::vector<RateCharge>& charges, UnixTime now) override {
    return store_.charge(charges, now);
  }
  int failuresSince(UnixTime since) override { return store_.failuresSince(since); }
  void ping() override { store_.ping(); }
  UnixTime now() override { return store_.now(); }
  std::optional<AccountUser> userForSession(const std::string& tokenHash, UnixTime now,
                                            UnixTime idleSince) override {
    return store_.userForSession(tokenHash, now, idleSince);
  }
  bool removeSession(const std::string& tokenHash) override {
    return store_.removeSession(tokenHash);
  }

 private:
  AccountStore& store_;
};

// Keeps the codes it was asked to send, or fails when told to.
class RecordingMailer final : public Mailer {
 public:
  std::optional<Failure> sendCode(const std::string& email, const std::string& code, int) override {
    std::lock_guard lock(mutex_);
    if (failing) return Failure{"mail server refused"};
    codes_[email] = code;
    ++sent_;
    return std::nullopt;
  }
  std::string lastCode(const std::string& email) {
    std::lock_guard lock(mutex_);
    return codes_[email];
  }
  int sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool failing = false;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> codes_;
  int sent_ = 0;
};

struct HttpResult {
  long status = 0;  // 0: no answer
  std::string body;
};

// One HTTP exchange through libcurl. A POST body is declared JSON, as the app sends it,
// unless `headers` names another Content-Type. With `socketFile`, the connection goes to that
// Unix socket, whatever host the URL names.
inline HttpResult httpRequest(const std::string& method, const std::string& url,
                              const std::string& body = {},
                              const std::vector<std::string>& headers = {},
                              const std::string& socketFile = {}) {
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  if (method == "POST") list = curl_slist_append(list, "Content-Type: application/json");
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!socketFile.empty()) curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, socketFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return result;
}

// A program run for a test, its standard output and error read together line by line. It
// is terminated when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~ChildProcess() {
    terminate();
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next whole line, or nothing when none came within the time or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd waiting{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Reads lines until one starts with `prefix`; the rest of that line, or nothing. Every
  // line read is kept in `transcript`.
  std::optional<std::string> waitFor(std::string_view prefix,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    while (auto line = readLine(timeout)) {
      transcript += *line + "\n";
      if (line->rfind(prefix, 0) == 0) return line->substr(prefix.size());
    }
    return std::nullopt;
  }

  // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
  int terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends the program at once, as a crash or a power cut would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for the program to end by itself.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string transcript;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The base URL from the start-up line.
inline std::optional<std::string> waitForUrl(ChildProcess& server) {
  const auto rest = server.waitFor("Murmelo: account service — listening on ");
  if (!rest) return std::nullopt;
  return rest->substr(0, rest->find(' '));
}

struct CodeLine {
  std::string code;
  std::string email;
};

// The development log line, as documented beside DevLogMailer:
// "Murmelo: sign-in code — 123456 for alice@example.com".
inline std::optional<CodeLine> waitForCode(ChildProcess& server) {
  const auto rest = server.waitFor("Murmelo: sign-in code — ");
  if (!rest || rest->size() < 12 || rest->substr(6, 5) != " for " ||
      rest->find_first_not_of("0123456789") != 6) {
    return std::nullopt;
  }
  return CodeLine{rest->substr(0, 6), rest->substr(11)};
}

}  // namespace murmelo::accountd::testing
