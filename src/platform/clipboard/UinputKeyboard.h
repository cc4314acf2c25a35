#pragma once

#include "platform/clipboard/PasteError.h"
#include "platform/clipboard/PastePlatform.h"

#include <optional>

namespace murmelo {

// A virtual keyboard made through /dev/uinput: the compositor takes its keys as typed, so it
// reaches any application on Wayland. Needs write access to /dev/uinput.
class UinputKeyboard {
 public:
  UinputKeyboard() = default;
  ~UinputKeyboard();
  UinputKeyboard(const UinputKeyboard&) = delete;
  UinputKeyboard& operator=(const UinputKeyboard&) = delete;

  std::optional<PasteError> sendChord(PasteChord chord);

 private:
  bool open();
  bool send(int type, int code, int value);

  int fd_ = -1;
};

}  // namespace murmelo
