#pragma once

#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Mailer.h"

namespace murmelo::accountd::testing {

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

// Keeps the codes it was asked to send, or fails when told to.
class RecordingMailer final : public Mailer {
 public:
  std::optional<Failure> sendCode(const std::string& email, const std::string& code,
                                  int) override {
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

// One HTTP exchange through libcurl.
inline HttpResult httpRequest(const std::string& method, const std::string& url,
                              const std::string& body = {},
                              const std::vector<std::string>& headers = {}) {
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char* data, size_t size, size_t count, void* out) {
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

}  // namespace murmelo::accountd::testing
