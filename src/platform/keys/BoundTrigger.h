#pragma once

#include "platform/keys/KeySource.h"

#include <cstdint>
#include <functional>

namespace murmelo {

// A trigger the desktop binds for Murmelo (a portal's shortcut, the shell extension's
// accelerator), reported as the chosen modifier key going down and up, so the hold and toggle
// logic stays that of every other source. A repeated press counts once, and the release
// names the key the press named, even if the choice of key changed in between.
class BoundTrigger {
 public:
  // `keycode` gives the chosen key, read at each press so a change applies at once.
  explicit BoundTrigger(std::function<int64_t()> keycode) : keycode_(std::move(keycode)) {}

  void setHandler(KeySource::Handler handler) { handler_ = std::move(handler); }
  void press();
  // Does nothing when the trigger is not down.
  void release();

 private:
  std::function<int64_t()> keycode_;
  KeySource::Handler handler_;
  int64_t downKeycode_ = 0;
  bool down_ = false;
};

}  // namespace murmelo
