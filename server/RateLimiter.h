#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/Clock.h"

namespace murmelo::accountd {

// Allows at most `limit` events per key within any `windowSeconds`. Kept in memory: a
// restart forgets it, which at worst grants one more window.
class RateLimiter {
 public:
  RateLimiter(int limit, double windowSeconds) : limit_(limit), window_(windowSeconds) {}

  // Records the event and returns true when the key is still within its limit; a refused
  // event is not recorded, so a client that keeps trying is let in once its window passes.
  bool allow(const std::string& key, UnixTime now);

 private:
  void forgetIdleKeys(UnixTime now);

  int limit_;
  double window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<UnixTime>> events_;
  UnixTime lastSweep_ = 0;
};

}  // namespace murmelo::accountd
