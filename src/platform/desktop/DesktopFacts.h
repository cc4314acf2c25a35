#pragma once

#include "platform/desktop/ShellExtensionState.h"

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
  bool layerShell = false;   // zwlr_layer_shell_v1: overlays that never take the focus
  bool dataControl = false;  // zwlr_data_control_manager_v1: clipboard without focus
  // KWin offers org_kde_kwin_fake_input to this program (it does so only to programs whose
  // installed desktop file asks for it).
  bool kdeFakeInput = false;
  // Versions of the desktop portal's interfaces; 0 where the portal lacks one.
  uint globalShortcutsPortal = 0;
  uint remoteDesktopPortal = 0;
  // KDE: its global-shortcut service (kglobalaccel, hosted by KWin) is on the session bus.
  bool kdeGlobalAccel = false;
  // KDE: the Plasma version the session names (KDE_SESSION_VERSION), 0 when it names none.
  int kdeSessionVersion = 0;
  // GNOME: mutter's remote-desktop interface answers on the session bus.
  bool mutterRemoteDesktop = false;
  // GNOME: why Murmelo's shell extension cannot serve ("not installed"), empty when it
  // answers on the session bus.
  QString shellExtensionProblem = QStringLiteral("not a GNOME session");
  ShellExtensionState shellExtensionState = ShellExtensionState::notGnome;
  int gnomeShellVersion = 0;  // the shell's major version, 0 when unknown
  // GNOME: the custom shortcut that runs `murmelo dictate toggle`, as GNOME writes its
  // binding ("<Control><Alt>space"); empty when there is none.
  QString dictateShortcut;
  // A Wayland session whose XWayland is reachable (DISPLAY is set).
  bool xwayland = false;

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
