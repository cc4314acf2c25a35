#pragma once

#include "platform/desktop/DesktopFacts.h"

namespace murmelo {

// Looks at this session as it is now: its type, the X server's extensions or the Wayland
// compositor's globals, the keyboards under /dev/input, /dev/uinput and the helper tools.
// Quick (no waiting beyond one round trip to the display server).
// `withShortcuts`: also read the desktop's own shortcut settings (GNOME's, through
// gsettings: a few processes), which deciding whether keys can be observed does not need.
DesktopFacts probeDesktop(bool withShortcuts = true);

// The display server's part of that alone (session type, Wayland globals, XWayland), with no
// D-Bus: enough to choose the overlay before the application object exists.
DesktopFacts probeDisplayServer();

}  // namespace murmelo
