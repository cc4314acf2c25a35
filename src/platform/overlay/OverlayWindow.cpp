/*
 * Turns a top-level widget into an unfocusable, click-through overlay window. On an X11 display
 * with no compositing manager, it cuts the window to a rounded mask. overlayCanBeTranslucent
 * detects a compositing manager by whether anyone owns the _NET_WM_CM_S0 selection.
 */
#include "platform/overlay/OverlayWindow.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace murmelo {
namespace {

// The selection a compositing manager owns on screen 0 of an X11 display.
constexpr char kCompositorSelection[] = "_NET_WM_CM_S0";

// only_if_exists is 1, so on a display where the atom was never created the reply is NONE, and the
// answer is false without creating the atom.
bool x11HasCompositor(xcb_connection_t* connection) {
  const auto cookie =
      xcb_intern_atom(connection, 1, sizeof(kCompositorSelection) - 1, kCompositorSelection);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!atom) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (!owner) return false;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

// The radius is capped at half the shorter side; for example, 300×60 with 40 gives 30. The path is
// flattened to a polygon because QRegion takes polygons, not curves.
QRegion roundedRegion(const QSize& size, double cornerRadius) {
  QPainterPath shape;
  const double radius = std::min(cornerRadius, std::min(size.width(), size.height()) / 2.0);
  shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
  return QRegion(shape.toFillPolygon().toPolygon());
}

}  // namespace

bool overlayCanBeTranslucent() {
  // With no X11 connection, as on Wayland, the answer is true.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return true;
  return x11HasCompositor(x11->connection());
}

void prepareOverlayWindow(QWidget& window, double cornerRadius) {
  window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                        Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.setAttribute(Qt::WA_TranslucentBackground);
  window.setAttribute(Qt::WA_X11DoNotAcceptFocus);
  window.setFocusPolicy(Qt::NoFocus);
  // The mask uses the window's size at this moment, so it has to be sized before this call.
  if (!overlayCanBeTranslucent()) window.setMask(roundedRegion(window.size(), cornerRadius));
}

}  // namespace murmelo
