/*
 * Names the application in front on X11. activeWindow picks a window, windowClass turns it into a
 * WM_CLASS pair by searching up the parent chain and then down into frames, and frontApplication
 * maps that pair to an identifier and a display name through desktop entries. Each query is a
 * synchronous round trip on the caller's connection.
 */
#include "platform/clipboard/X11ActiveWindow.h"

#include "platform/clipboard/XcbUtil.h"

namespace murmelo {
namespace {

// The input-focus value the X protocol uses for PointerRoot, where the focus follows the pointer;
// it names no window.
constexpr xcb_window_t kPointerRoot = 1;

}  // namespace

X11ActiveWindow::X11ActiveWindow(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection),
      root_(root),
      netActiveWindow_(xcb::intern(connection, "_NET_ACTIVE_WINDOW")) {}

xcb_window_t X11ActiveWindow::activeWindow() {
  // The property holds one 32-bit window id; a missing, wrongly formatted or zero value falls
  // through to the keyboard focus.
  if (auto active = xcb::readProperty(connection_, root_, netActiveWindow_, false);
      active && active->format == 32 && active->data.size() >= 4) {
    const auto window = *reinterpret_cast<const uint32_t*>(active->data.constData());
    if (window != XCB_NONE) return window;
  }
  const auto focus =
      xcb::own(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  // None, PointerRoot and the root itself name no application, so the pointer decides then.
  if (focus && focus->focus != XCB_NONE && focus->focus != kPointerRoot && focus->focus != root_) {
    return focus->focus;
  }
  const auto pointer = xcb::own(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // The root's child under the pointer is a top-level window or a frame around one; None when the
  // pointer is over the bare root.
  return pointer ? pointer->child : XCB_NONE;
}

std::optional<std::pair<QString, QString>> X11ActiveWindow::ownWindowClass(xcb_window_t window) {
  const auto property = xcb::readProperty(connection_, window, XCB_ATOM_WM_CLASS, false);
  if (!property || property->format != 8 || property->data.isEmpty()) return std::nullopt;
  // WM_CLASS holds instance and class, each NUL-terminated; value() gives an empty string for a
  // missing part, so a value with one string yields an empty class.
  const QList<QByteArray> parts = property->data.split('\0');
  const QString instance = QString::fromLocal8Bit(parts.value(0));
  const QString windowClass = QString::fromLocal8Bit(parts.value(1));
  return std::pair{instance, windowClass};
}

std::optional<std::pair<QString, QString>> X11ActiveWindow::windowClass(xcb_window_t window) {
  // Up from the focused window (often a child of the top-level one)...
  for (xcb_window_t current = window; current != XCB_NONE && current != root_;) {
    if (auto found = ownWindowClass(current)) return found;
    const auto tree =
        xcb::own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
    if (!tree) break;
    current = tree->parent;
  }
  // ...or down, when it is a window manager's frame around the client window.
  QList<xcb_window_t> level{window};
  // Breadth first and at most three levels below the window, first match wins, so a frame's direct
  // client is found before deeper windows.
  for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
    QList<xcb_window_t> next;
    for (const xcb_window_t parent : level) {
      const auto tree =
          xcb::own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (auto found = ownWindowClass(children[i])) return found;
        next.append(children[i]);
      }
    }
    level = next;
  }
  return std::nullopt;
}

FrontApplication X11ActiveWindow::frontApplication() {
  const xcb_window_t window = activeWindow();
  if (window == XCB_NONE) return {};
  const auto names = windowClass(window);
  if (!names) return {};
  const auto& [instance, windowClassName] = *names;
  FrontApplication front;
  // E.g. WM_CLASS ("xterm", "XTerm") gives identifier XTerm; the desktop-entry name is tried for
  // XTerm, then for xterm, and XTerm itself is the last resort.
  front.identifier = windowClassName.isEmpty() ? instance : windowClassName;
  const QStringList dirs = xdgDataDirs();
  front.name = desktopEntryName(front.identifier, dirs);
  if (front.name.isEmpty() && !instance.isEmpty()) front.name = desktopEntryName(instance, dirs);
  if (front.name.isEmpty()) front.name = front.identifier;
  return front;
}

}  // namespace murmelo
