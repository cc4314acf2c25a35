#include "server/RateLimiter.h"

namespace murmelo::accountd {

bool RateLimiter::allow(const std::string& key, UnixTime now) {
  std::lock_guard lock(mutex_);
  forgetIdleKeys(now);
  auto& times = events_[key];
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
  if (static_cast<int>(times.size()) >= limit_) return false;
  times.push_back(now);
  return true;
}

// Without this the table would grow by one entry for every address ever seen.
void RateLimiter::forgetIdleKeys(UnixTime now) {
  if (now - lastSweep_ < window_) return;
  lastSweep_ = now;
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->second.empty() || it->second.back() <= now - window_) {
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace murmelo::accountd
