#pragma once

#include <chrono>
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
  // Waits up to `limit` for every queued code to be handed to the mailer, so a stop loses
  // none that could still be sent in that time. True when the queue is empty.
  bool drain(std::chrono::milliseconds limit);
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
  std::condition_variable idle_;
  std::deque<Mail> queue_;
  bool sending_ = false;
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace murmelo::accountd
