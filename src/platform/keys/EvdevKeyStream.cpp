#include "platform/keys/EvdevKeyStream.h"

#include <algorithm>

namespace murmelo {

EvdevKeyStream::EvdevKeyStream(KeyStateQuery queryKeyState)
    : queryKeyState_(std::move(queryKeyState)) {}

std::vector<KeyChange> EvdevKeyStream::feed(std::span<const input_event> events) {
  std::vector<KeyChange> changes;
  for (const input_event& e : events) {
    if (e.type == EV_SYN && e.code == SYN_DROPPED) {
      dropping_ = true;
    } else if (dropping_) {
      if (e.type == EV_SYN && e.code == SYN_REPORT) {
        dropping_ = false;
        const auto resynced = resynchronise();
        changes.insert(changes.end(), resynced.begin(), resynced.end());
      }
    } else if (e.type == EV_KEY && e.code < KEY_CNT && e.value != 2) {  // 2: auto-repeat
      const bool down = e.value == 1;
      if (down_.test(e.code) == down) continue;
      down_.set(e.code, down);
      changes.push_back({e.code, down});
    }
  }
  return changes;
}

std::vector<KeyChange> EvdevKeyStream::resynchronise() {
  // A device that cannot tell its state is assumed to hold nothing: a key wrongly released
  // costs one dictation, a key wrongly held blocks every one after it.
  const KeyStateBits now =
      queryKeyState_ ? queryKeyState_().value_or(KeyStateBits{}) : KeyStateBits{};
  std::vector<KeyChange> changes;
  for (int code = 0; code < KEY_CNT; ++code) {
    if (down_.test(size_t(code)) != now.test(size_t(code))) {
      changes.push_back({code, now.test(size_t(code))});
    }
  }
  // Releases first, so no moment shows a new key held together with a stale one.
  std::stable_partition(changes.begin(), changes.end(), [](const KeyChange& c) { return !c.down; });
  down_ = now;
  return changes;
}

std::vector<KeyChange> EvdevKeyStream::releaseAll() {
  std::vector<KeyChange> changes;
  for (int code = 0; code < KEY_CNT; ++code) {
    if (down_.test(size_t(code))) changes.push_back({code, false});
  }
  down_.reset();
  return changes;
}

}  // namespace murmelo
