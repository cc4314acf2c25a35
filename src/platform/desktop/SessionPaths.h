#pragma once

#include "platform/desktop/DesktopFacts.h"

#include <QString>
#include <QStringList>

namespace murmelo {

// How the push-to-talk key reaches Murmelo.
enum class KeyPath {
  x11Input,               // the X server's raw key events (XInput2), X11 sessions only
  globalShortcutsPortal,  // press and release of a shortcut bound through the desktop portal
  kdeGlobalAccel,         // press and release of a shortcut bound by KDE's shortcut service
  shellExtension,         // press and release reported by Murmelo's GNOME Shell extension
  evdev,                  // the keyboards under /dev/input
  desktopShortcut,        // a desktop shortcut runs `murmelo dictate toggle`: toggle only
  none,  // nothing observes keys: only a shortcut bound to `murmelo dictate toggle`
};

// How the paste keystroke reaches the window in front.
enum class KeystrokePath {
  xtest,                // X11 XTest
  remoteDesktopPortal,  // a keyboard from the desktop portal's RemoteDesktop session
  shellExtension,       // the virtual keyboard of Murmelo's GNOME Shell extension
  kdeFakeInput,         // KWin's fake input, granted through the installed desktop file
  mutterRemoteDesktop,  // mutter's remote-desktop keyboard (GNOME)
  uinput,               // a virtual keyboard made through /dev/uinput
  virtualKeyboard,      // wtype, through the compositor's virtual-keyboard protocol
  none,                 // the text stays on the clipboard for the user to paste
};

// Where the recording overlay is shown.
enum class OverlayPath {
  x11Window,       // an X11 window that bypasses the window manager and never takes focus
  layerShell,      // a layer-shell surface above every window, never focused
  xwaylandWindow,  // an X11 window through XWayland, which never takes the focus
  waylandWindow,   // an ordinary Wayland window, which takes the focus from the application
};

// How the clipboard is read and set.
enum class ClipboardPath {
  x11Selection,       // the X11 CLIPBOARD selection
  wlDataControl,      // wl-clipboard through the data-control protocol, no focus change
  xwaylandSelection,  // the X11 CLIPBOARD through XWayland, which shares it with Wayland
  wlFocus,            // wl-clipboard without data-control: its tools briefly take the focus
  none,
};

// One path chosen for a need, with what it is and why each path preferred to it was
// passed over ("evdev: 0 of 1 keyboards under /dev/input readable").
template <typename Path>
struct PathChoice {
  Path path;
  QString description;
  QStringList passedOver;
};

// The paths this session gives dictation, each the first usable one in order of preference.
// A pure function of the probed facts, so that the program, the doctor, the tray and the
// walkthrough all tell the same story.
struct SessionPaths {
  PathChoice<KeyPath> key;
  PathChoice<KeystrokePath> keystroke;
  PathChoice<OverlayPath> overlay;
  PathChoice<ClipboardPath> clipboard;

  // Something sees the key go down and up, so hold-to-talk works.
  bool canObserveKeys() const {
    return key.path != KeyPath::none && key.path != KeyPath::desktopShortcut;
  }
  // The program must run as an X11 client (Qt's xcb platform) for its overlay and
  // clipboard.
  bool needsXWayland() const { return overlay.path == OverlayPath::xwaylandWindow; }

  // One line naming each path, for the log.
  QString summary() const;

  static SessionPaths choose(const DesktopFacts& facts);
};

}  // namespace murmelo
