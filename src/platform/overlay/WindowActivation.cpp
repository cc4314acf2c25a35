/*
 * bringForward shows, raises and activates a window through Qt. On X11, when a key time is known,
 * it repeats the activation with that time. It first stamps _NET_WM_USER_TIME, then either asks
 * the window manager through _NET_ACTIVE_WINDOW or sets the input focus directly. On Wayland, a
 * launch token goes into XDG_ACTIVATION_TOKEN before the show. fromLaunch splits a launcher's
 * hand-over string into that token and the X time it may carry.
 */
#include "platform/overlay/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <xcb/xcb.h>

namespace murmelo {
namespace {

// Owns an xcb reply and releases it with std::free, as xcb replies are released; a null reply
// gives an empty owner.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// only_if_exists is 0, so the atom is created if missing; NONE comes back only when there is no
// reply.
xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
  auto reply = own(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The root window of the setup's first screen.
xcb_window_t rootOf(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether a window manager runs that takes _NET_ACTIVE_WINDOW requests; without one,
// clients set the input focus themselves.
bool windowManagerActivates(xcb_connection_t* connection, xcb_window_t root) {
  const xcb_atom_t supported = intern(connection, "_NET_SUPPORTED");
  const xcb_atom_t active = intern(connection, "_NET_ACTIVE_WINDOW");
  if (supported == XCB_ATOM_NONE || active == XCB_ATOM_NONE) return false;
  // Reads up to 4096 32-bit units of _NET_SUPPORTED. The format check below makes sure the value
  // really is an array of 32-bit atoms.
  auto reply = own(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
      nullptr));
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The value length comes in bytes, so dividing by 4 gives the atom count.
  const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == active) return true;
  }
  return false;
}

// Sent to the root window with the substructure masks, where EWMH window managers listen for
// _NET_ACTIVE_WINDOW requests. The event's window field names the window to activate.
void requestActivation(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                       uint32_t time) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = intern(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 1;  // the request comes from an application
  event.data.data32[1] = time;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
}

// Repeats the toolkit's activation with the key's time, on the toolkit's own connection so
// it follows the window's map request.
void activateOnX11(xcb_connection_t* connection, xcb_window_t window, uint32_t time) {
  const xcb_window_t root = rootOf(connection);
  const xcb_atom_t userTime = intern(connection, "_NET_WM_USER_TIME");
  if (userTime != XCB_ATOM_NONE) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, userTime, XCB_ATOM_CARDINAL, 32,
                        1, &time);
  }
  if (windowManagerActivates(connection, root)) {
    requestActivation(connection, root, window, time);
  } else {
    // Without such a window manager, focus is set directly; if the window goes away, focus reverts
    // to its parent.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, time);
  }
  // Sends the requests now, right behind the toolkit's own requests on this connection.
  xcb_flush(connection);
}

}  // namespace

// The whole string is always kept as the token. For example, "x_TIME12345" has "_TIME" at index 1,
// and mid(6) reads 12345. A non-number, or a value above 2^32−1, leaves x11Time at 0.
UserActivation UserActivation::fromLaunch(const QString& tokenOrStartupId) {
  UserActivation activation{0, tokenOrStartupId};
  const qsizetype at = tokenOrStartupId.lastIndexOf(QLatin1String("_TIME"));
  if (at < 0) return activation;
  bool isNumber = false;
  const qulonglong time = tokenOrStartupId.mid(at + 5).toULongLong(&isNumber);
  if (isNumber && time <= std::numeric_limits<uint32_t>::max()) activation.x11Time = uint32_t(time);
  return activation;
}

void bringForward(QWidget& window, const UserActivation& activation) {
  // Qt's Wayland shell takes a token handed over this way for the next activation.
  if (!activation.token.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland")) {
    qputenv("XDG_ACTIVATION_TOKEN", activation.token.toUtf8());
  }
  window.show();
  window.raise();
  window.activateWindow();
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // With no key time or no X11 connection, Qt's own calls above are all that happen.
  if (activation.x11Time == 0 || !x11 || !x11->connection()) return;
  activateOnX11(x11->connection(), xcb_window_t(window.winId()), activation.x11Time);
}

}  // namespace murmelo
