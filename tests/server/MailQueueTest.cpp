#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/MailQueue.h"

namespace murmelo::accountd {
namespace {

using namespace std::chrono_literals;

// A mail server that holds every mail until it is opened (or 10 s pass, so a queue that
// sends on the caller's thread fails the test instead of hanging it).
class GatedMailer final : public Mailer {
 public:
  std::optional<Failure> sendCode(const std::string& email, const std::string&, int) override {
    std::unique_lock lock(mutex_);
    sending_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 10s, [this] { return open_; });
    delivered_.push_back(email);
    changed_.notify_all();
    return std::nullopt;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool waitUntilSending() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [this] { return sending_; });
  }
  size_t deliveredCount() {
    std::lock_guard lock(mutex_);
    return delivered_.size();
  }
  std::vector<std::string> waitForDelivered(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return delivered_.size() >= count; });
    return delivered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool sending_ = false;
  std::vector<std::string> delivered_;
};

// While the mail server hangs, codes are queued at once up to the queue's size and refused
// beyond it; once it answers, the queued ones go out in order.
TEST(MailQueue, QueuesWhileTheMailServerHangsAndRefusesWhenFull) {
  GatedMailer mailer;
  MailQueue queue(mailer, 2);
  EXPECT_FALSE(queue.sendCode("a@example.com", "111111", 10));
  ASSERT_TRUE(mailer.waitUntilSending());
  EXPECT_FALSE(queue.sendCode("b@example.com", "222222", 10));
  EXPECT_FALSE(queue.sendCode("c@example.com", "333333", 10));
  const auto full = queue.sendCode("d@example.com", "444444", 10);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->description, "the mail queue is full (2 waiting)");
  EXPECT_EQ(mailer.deliveredCount(), 0u);  // all of that while the first still hangs

  mailer.open();
  EXPECT_EQ(mailer.waitForDelivered(3),
            (std::vector<std::string>{"a@example.com", "b@example.com", "c@example.com"}));
}

// Stopping waits for the mail in the sender's hands only, not for one slow delivery per
// queued mail.
TEST(MailQueue, StopsAfterTheMailBeingSent) {
  GatedMailer mailer;
  std::thread opener;
  {
    MailQueue queue(mailer, 4);
    EXPECT_FALSE(queue.sendCode("a@example.com", "111111", 10));
    ASSERT_TRUE(mailer.waitUntilSending());
    EXPECT_FALSE(queue.sendCode("b@example.com", "222222", 10));
    opener = std::thread([&] {
      std::this_thread::sleep_for(200ms);
      mailer.open();
    });
  }
  opener.join();
  EXPECT_EQ(mailer.waitForDelivered(1), std::vector<std::string>{"a@example.com"});
}

}  // namespace
}  // namespace murmelo::accountd
