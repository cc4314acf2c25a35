#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "server/Mailer.h"

namespace murmelo::accountd {

// Hands codes to a mailer on a thread of its own, so a slow mail server (up to its 30 s
// timeout per mail) holds no request thread. The queue is bounded: when it is full the code
// is refused at once rather than left waiting where it would expire. Delivery failures can
// only be logged, as the request was answered when the code was queued.
class MailQueue final : public Mailer {
 public:
  MailQueue(Mailer& mailer, size_t capacity);
  // Stops after the mail being sent; what is still queued is logged and dropped.
  ~MailQueue() override;
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Nothing when the code was queued; a failure when the queue is full.
  std::optional<Failure> sendCode(const std::string& email, const std::string& code,
                                  int validMinutes) override;

 private:
  struct Mail {
    std::string email;
    std::string code;
    int validMinutes;
  };
  void run();

  Mailer& mailer_;
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Mail> queue_;
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace murmelo::accountd
