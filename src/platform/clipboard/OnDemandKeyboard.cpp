#include "platform/clipboard/OnDemandKeyboard.h"

namespace murmelo {

bool OnDemandKeyboard::key(int code, bool down, QString& error) {
  if (!session_) session_ = open_(error);
  if (!session_) return false;
  if ((*session_)(code, down, error)) return true;
  // Stopped since the last keystroke: opened anew, but only at a key going down, so that no
  // new session gets a release whose press it never saw.
  session_.reset();
  if (!down) return false;
  session_ = open_(error);
  return session_ && (*session_)(code, down, error);
}

}  // namespace murmelo
