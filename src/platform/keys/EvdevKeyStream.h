#pragma once

#include <linux/input.h>

#include <bitset>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace murmelo {

// A key of one device went down or up.
struct KeyChange {
  int code = 0;
  bool down = false;
  friend bool operator==(const KeyChange&, const KeyChange&) = default;
};

using KeyStateBits = std::bitset<KEY_CNT>;

// The key events of one evdev device, turned into the changes of what it holds down. When
// the kernel's buffer overflowed (SYN_DROPPED) the events up to the next report are
// unreliable: they are dropped and the device is asked which keys are down, so a release
// lost in the overflow does not leave a modifier marked as held.
class EvdevKeyStream {
 public:
  // The device's keys held down now (EVIOCGKEY), or nothing when it cannot tell.
  using KeyStateQuery = std::function<std::optional<KeyStateBits>()>;

  explicit EvdevKeyStream(KeyStateQuery queryKeyState);

  std::vector<KeyChange> feed(std::span<const input_event> events);

  // The device went away: every key it held is released.
  std::vector<KeyChange> releaseAll();

 private:
  std::vector<KeyChange> resynchronise();

  KeyStateQuery queryKeyState_;
  KeyStateBits down_;
  bool dropping_ = false;
};

}  // namespace murmelo
