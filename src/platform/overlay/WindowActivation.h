#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace murmelo {

// The user's action that asks for a window: the X server's time of the key event (X11), or
// an activation token handed over by the compositor (Wayland). Empty when neither is known.
struct UserActivation {
  uint32_t x11Time = 0;  // 0: none (X11's CurrentTime)
  QString token;

  // What a launcher hands a program it starts on the user's behalf: Wayland's
  // XDG_ACTIVATION_TOKEN, or X11's DESKTOP_STARTUP_ID, whose "_TIME<n>" ending is the
  // server time of the user's action.
  static UserActivation fromLaunch(const QString& tokenOrStartupId);
};

// Shows `window`, raises it and gives it the keyboard focus on behalf of `activation`.
// The X server ignores a focus request stamped earlier than the last focus change, and a
// window manager's focus-stealing guard compares the stamp with the user's last input. The
// toolkit stamps its requests with the last event it saw itself, which predates a key that
// arrived on another connection; the key's own time makes the request count.
void bringForward(QWidget& window, const UserActivation& activation);

}  // namespace murmelo
