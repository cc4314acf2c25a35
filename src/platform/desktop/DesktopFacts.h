#pragma once

#include <QString>
#include <optional>

namespace murmelo {

enum class SessionType { x11, wayland, none };

// What this session offers for watching keys and sending the paste keystroke, as probed.
struct DesktopFacts {
  SessionType session = SessionType::none;
  QString desktop;  // XDG_CURRENT_DESKTOP, e.g. "sway", "GNOME", "KDE"
  // The compositor offers zwp_virtual_keyboard_manager_v1 (sway, Hyprland and other
  // wlroots compositors do), so wtype can type there.
  bool virtualKeyboardProtocol = false;

  // Keys.
  std::optional<QString> xinputVersion;  // "2.4" when the X server has XInput2
  int keyboards = 0;                     // keyboards under /dev/input
  int readableKeyboards = 0;
  bool inputGroupInSession = false;   // this process has the `input` group
  bool inputGroupConfigured = false;  // the user is listed in it (perhaps since the login)

  // Paste.
  bool xtest = false;
  bool uinputWritable = false;
  bool wtype = false;                    // sends keys through the virtual-keyboard protocol
  bool wlCopy = false;                   // wl-copy and wl-paste
  std::optional<bool> clipboardManager;  // absent: cannot be told on this desktop
};

}  // namespace murmelo
