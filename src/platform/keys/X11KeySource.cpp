/*
 * Watches the X server's raw key presses and releases through XInput2 and reports modifier keys as
 * KeyEvents. start() opens a display, checks for XInput 2.2 and selects raw key events on the root
 * window; only when all of that succeeds are the handler, connection and socket notifier kept.
 * Whenever the display socket becomes readable, drainEvents() empties Xlib's queue and passes each
 * raw key through a ModifierTracker, stamping the server time on the result.
 */
#include "platform/keys/X11KeySource.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmelo {

// X keycodes are the kernel's key codes shifted by 8.
static constexpr int kX11KeycodeOffset = 8;

// Owns the display, so any early return in start() closes it when the unique_ptr goes out of
// scope.
struct X11KeySource::Connection {
  Display* display = nullptr;
  // The extension's major opcode, which marks generic events as coming from XInput.
  int xiOpcode = 0;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

X11KeySource::X11KeySource() = default;

X11KeySource::~X11KeySource() {
  // The notifier must go before XCloseDisplay closes the socket it watches.
  notifier_.reset();  // before the display's socket closes
  connection_.reset();
}

bool X11KeySource::start(Handler handler) {
  // A connection exists only after a fully successful start, so it marks the source as running.
  if (connection_) return true;
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(nullptr);
  if (!connection->display) {
    error_ = QStringLiteral("cannot open the X display");
    return false;
  }
  int event = 0, errorBase = 0;
  if (!XQueryExtension(connection->display, "XInputExtension", &connection->xiOpcode, &event,
                       &errorBase)) {
    error_ = QStringLiteral("the X server has no XInput extension");
    return false;
  }
  // From 2.2 on, raw events keep coming while another client holds a grab (a window
  // manager's passive grab, an open menu), so a release is never lost.
  int major = 2, minor = 2;
  // major and minor are in and out: the requested version goes in, the version the server supports
  // comes back.
  if (XIQueryVersion(connection->display, &major, &minor) != Success) {
    error_ = QStringLiteral("the X server does not support XInput 2");
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  // Selecting on all master devices covers every keyboard attached to the server.
  XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
  XISelectEvents(connection->display, DefaultRootWindow(connection->display), &mask, 1);
  // Sends the selection now; otherwise it could sit in Xlib's output buffer until the next
  // request.
  XFlush(connection->display);

  handler_ = std::move(handler);
  connection_ = std::move(connection);
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(connection_->display),
                                                QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drainEvents(); });
  return true;
}

void X11KeySource::drainEvents() {
  Display* display = connection_->display;
  // Loops until XPending reports none, because Xlib may already have buffered events read from the
  // socket, and the notifier only fires on new socket data.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != connection_->xiOpcode) continue;
    if (!XGetEventData(display, cookie)) continue;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const bool down = cookie->evtype == XI_RawKeyPress;
      // For example, X keycode 37 becomes 29, left Control; non-modifiers give no event.
      if (auto keyEvent = tracker_.update(raw->detail - kX11KeycodeOffset, down)) {
        keyEvent->x11Time = uint32_t(raw->time);
        handler_(*keyEvent);
      }
    }
    // Reached only after XGetEventData succeeded, so every fetched payload is freed.
    XFreeEventData(display, cookie);
  }
}

}  // namespace murmelo
