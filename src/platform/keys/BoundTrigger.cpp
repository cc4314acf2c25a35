/*
 * Reports press and release as one down and one up KeyEvent; the release reuses the keycode
 * latched at press and carries no modifiers.
 */
#include "platform/keys/BoundTrigger.h"

namespace murmelo {

void BoundTrigger::press() {
  if (down_) return;
  down_ = true;
  downKeycode_ = keycode_();
  if (handler_) handler_(KeyEvent{downKeycode_, modifierMaskFor(downKeycode_)});
}

void BoundTrigger::release() {
  if (!down_) return;
  down_ = false;
  if (handler_) handler_(KeyEvent{downKeycode_, 0});
}

}  // namespace murmelo
