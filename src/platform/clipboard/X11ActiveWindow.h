#pragma once

#include "platform/clipboard/FrontApplication.h"

#include <xcb/xcb.h>

#include <optional>
#include <utility>

namespace murmelo {

// Finds the application in front: the window manager's active window, or without one the
// window with the keyboard focus (or under the pointer when focus follows it).
class X11ActiveWindow {
 public:
  X11ActiveWindow(xcb_connection_t* connection, xcb_window_t root);

  FrontApplication frontApplication();

 private:
  xcb_window_t activeWindow();
  // WM_CLASS as (instance, class) of `window`, its nearest ancestor that has one, or the
  // client window inside a window manager's frame.
  std::optional<std::pair<QString, QString>> windowClass(xcb_window_t window);
  std::optional<std::pair<QString, QString>> ownWindowClass(xcb_window_t window);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t netActiveWindow_;
};

}  // namespace murmelo
