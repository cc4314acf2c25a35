/*
 * Makes a virtual keyboard through /dev/uinput the first time a chord is sent, and keeps its
 * descriptor until destruction. Destruction unregisters the device before closing the descriptor.
 * sendChord writes each key press and release as an input event, each followed by a
 * synchronisation report.
 */
#include "platform/clipboard/UinputKeyboard.h"

#include "core/Log.h"

#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace murmelo {

UinputKeyboard::~UinputKeyboard() {
  if (fd_ < 0) return;
  ::ioctl(fd_, UI_DEV_DESTROY);
  ::close(fd_);
}

bool UinputKeyboard::open() {
  // Already open: the device is made only once per object.
  if (fd_ >= 0) return true;
  const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    log("Virtual keyboard unavailable", QString("/dev/uinput: ") + std::strerror(errno));
    return false;
  }
  // Only Ctrl, Shift and V are registered, which is enough for both chords.
  bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
  for (const int key : {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V})
    ok &= ::ioctl(fd, UI_SET_KEYBIT, key) == 0;
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  // Copying at most one byte less than the buffer leaves the zero-initialised last byte in place,
  // so the name is always terminated.
  std::strncpy(setup.name, "Murmelo paste keyboard", UINPUT_MAX_NAME_SIZE - 1);
  ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
  // On any failure the descriptor is closed and fd_ stays -1, so the next chord tries again from
  // the start.
  if (!ok) {
    log("Virtual keyboard unavailable", QString("uinput: ") + std::strerror(errno));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // The compositor needs a moment to notice a new keyboard; keys sent before then are lost.
  QThread::msleep(250);
  return true;
}

bool UinputKeyboard::send(int type, int code, int value) {
  input_event event{};
  event.type = uint16_t(type);
  event.code = uint16_t(code);
  event.value = value;
  return ::write(fd_, &event, sizeof event) == ssize_t(sizeof event);
}

std::optional<PasteError> UinputKeyboard::sendChord(PasteChord chord) {
  if (!open()) return PasteError::noEventSource;
  QList<int> keys{KEY_LEFTCTRL};
  if (chord == PasteChord::controlShiftV) keys.append(KEY_LEFTSHIFT);
  keys.append(KEY_V);
  bool ok = true;
  // Presses go in order with a report after each, e.g. Ctrl, Shift, V for controlShiftV. The &=
  // keeps the loop going after a failure, so every release below is still sent, in reverse order.
  for (const int key : keys) ok &= send(EV_KEY, key, 1) && send(EV_SYN, SYN_REPORT, 0);
  for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
    ok &= send(EV_KEY, *key, 0) && send(EV_SYN, SYN_REPORT, 0);
  }
  return ok ? std::nullopt : std::optional(PasteError::eventPostFailed);
}

}  // namespace murmelo
