/*
 * Sends sign-in mails one at a time on a background thread, so callers never wait for the mail
 * server. sendCode only queues under the mutex and wakes the sender; run hands each mail to the
 * wrapped mailer with the lock released; drain waits for an empty queue with no send under way;
 * destruction stops the thread and drops whatever is still queued.
 */
#include "server/MailQueue.h"

#include "core/log/DiagnosticLog.h"

namespace murmelo::accountd {

MailQueue::MailQueue(Mailer& mailer, size_t capacity)
    : mailer_(mailer), capacity_(capacity), sender_([this] { run(); }) {}

MailQueue::~MailQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sender_.join();
}

std::optional<Mailer::Failure> MailQueue::sendCode(const std::string& email,
                                                   const std::string& code, int validMinutes) {
  {
    std::lock_guard lock(mutex_);
    // A full queue refuses the mail instead of growing; with a capacity of 0 every mail is
    // refused.
    if (queue_.size() >= capacity_) {
      return Failure{"the mail queue is full (" + std::to_string(capacity_) + " waiting)"};
    }
    queue_.push_back(Mail{email, code, validMinutes});
  }
  wake_.notify_one();
  return std::nullopt;
}

bool MailQueue::drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Checking sending_ as well keeps drain from reporting idle while the last mail is still going
  // out.
  return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !sending_; });
}

void MailQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      // A stop must not wait for a slow mail server once per queued mail.
      if (!queue_.empty()) {
        murmelo::log("sign-in codes not sent",
                     std::to_string(queue_.size()) + " still queued when the service stopped");
      }
      return;
    }
    const Mail mail = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    // Released during the send, so sendCode and drain are not held up by a slow mail server.
    lock.unlock();
    if (const auto failure = mailer_.sendCode(mail.email, mail.code, mail.validMinutes)) {
      murmelo::log("sign-in code not sent", failure->description);
    }
    lock.lock();
    sending_ = false;
    idle_.notify_all();
  }
}

}  // namespace murmelo::accountd
