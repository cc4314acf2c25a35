/*
 * Puts the X11 clipboard, XTest keystrokes and active-window lookup behind the PastePlatform
 * interface, all sharing one XCB connection whose socket a QSocketNotifier watches. Every public
 * call that may have waited on a reply schedules a zero-delay dispatch, so events libxcb queued
 * meanwhile still get handled. Clipboard callbacks fire in the middle of those calls and are
 * passed on as queued signals. Another client's clipboard is read over a separate connection on a
 * reading thread. keepServingAfterExit forks a child that keeps serving our selection after the
 * parent quits.
 */
#include "platform/clipboard/X11PastePlatform.h"

#include "core/Log.h"
#include "platform/clipboard/X11ActiveWindow.h"
#include "platform/clipboard/X11Clipboard.h"
#include "platform/clipboard/X11Keyboard.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace murmelo {
namespace {

// The clipboard as a new connection to the display sees it. Runs on a reading thread.
PasteboardSnapshot readSnapshot(const QByteArray& displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
  PasteboardSnapshot snapshot;
  if (!xcb_connection_has_error(connection)) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name picked: for ":0.1" screenNumber is 1, so one step.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    // The temporary clipboard is destroyed at the end of this statement, before the connection it
    // uses is closed.
    snapshot = X11Clipboard(connection, screens.data->root).snapshot();
  } else {
    log("X11 connection failed", "the clipboard could not be read");
  }
  // xcb_connect returns a connection object even on failure, so it is freed on both paths.
  xcb_disconnect(connection);
  return snapshot;
}

}  // namespace

X11PastePlatform::X11PastePlatform(const QByteArray& displayName, QObject* parent)
    : PastePlatform(parent), displayName_(displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    log("X11 connection failed",
        "cannot open the display " + (displayName.isEmpty() ? qgetenv("DISPLAY") : displayName));
    // connection_ and every member stay null: isConnected is false and each method returns its
    // empty or failed result.
    return;
  }
  connection_ = connection;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;

  clipboard_ = std::make_unique<X11Clipboard>(connection_, root);
  keyboard_ = std::make_unique<X11Keyboard>(connection_);
  activeWindow_ = std::make_unique<X11ActiveWindow>(connection_, root);
  // The clipboard may call back in the middle of any call: hand the news to the event loop.
  clipboard_->onTransientFetched = [this] {
    // Reads before the keystroke, such as a clipboard manager picking up the new selection, are
    // not reported as the paste target's fetch.
    if (!keystrokeSent_) return;
    QMetaObject::invokeMethod(this, &PastePlatform::transientTextFetched, Qt::QueuedConnection);
  };
  clipboard_->onTaken = [this] {
    QMetaObject::invokeMethod(this, &PastePlatform::clipboardTaken, Qt::QueuedConnection);
  };
  // The notifier wakes only when new bytes reach the socket, which is why each call also schedules
  // a dispatch.
  notifier_ =
      new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &X11PastePlatform::dispatch);
}

X11PastePlatform::~X11PastePlatform() {
  delete notifier_;
  clipboard_.reset();
  if (connection_) xcb_disconnect(connection_);
}

void X11PastePlatform::dispatch() {
  // Cleared first, so calls made while events are handled can schedule the next dispatch.
  dispatchScheduled_ = false;
  if (!clipboard_) return;
  clipboard_->dispatchPending();
  if (xcb_connection_has_error(connection_) && notifier_) {
    log("X11 connection lost", "the clipboard can no longer be served");
    // A broken socket stays readable; disabling the notifier keeps it from firing without end.
    notifier_->setEnabled(false);
  }
}

void X11PastePlatform::scheduleDispatch() {
  // Several calls in one event-loop turn share a single dispatch.
  if (dispatchScheduled_) return;
  dispatchScheduled_ = true;
  QTimer::singleShot(0, this, &X11PastePlatform::dispatch);
}

PasteboardSnapshot X11PastePlatform::snapshot() {
  if (!clipboard_) return {};
  PasteboardSnapshot result = clipboard_->snapshot();
  scheduleDispatch();
  return result;
}

void X11PastePlatform::requestSnapshot(QObject* context,
                                       std::function<void(PasteboardSnapshot)> done) {
  // What we offer ourselves is known here; read from elsewhere, it would be served by this
  // very thread anyway.
  if (clipboard_) clipboard_->dispatchPending();
  if (!clipboard_ || clipboard_->holds()) {
    return PastePlatform::requestSnapshot(context, std::move(done));
  }
  // The display name is captured by value, so the thread never touches this object.
  reader_.start([display = displayName_] { return readSnapshot(display); }, context,
                std::move(done));
}

std::optional<PasteError> X11PastePlatform::setTransientText(const QString& text) {
  if (!clipboard_) return PasteError::clipboardUnavailable;
  // Cleared before the selection is taken, so reads of the new text count only after
  // beforeKeystroke.
  keystrokeSent_ = false;
  const bool taken = clipboard_->setTransientText(text);
  scheduleDispatch();
  if (!taken) return PasteError::clipboardUnavailable;
  return std::nullopt;
}

bool X11PastePlatform::holdsClipboard() const {
  return clipboard_ && clipboard_->stillOwns();
}

bool X11PastePlatform::restore(const PasteboardSnapshot& snapshot) {
  if (!clipboard_) return false;
  const bool restored = clipboard_->restore(snapshot);
  if (!restored) log("Clipboard restore failed", "the clipboard could not be taken back");
  scheduleDispatch();
  return restored;
}

void X11PastePlatform::beforeKeystroke() {
  // Requests already here were made before the keystroke: served, and not counted.
  if (clipboard_) clipboard_->dispatchPending();
  // Set only after the pending requests are handled, so none of those is counted as the paste's
  // read.
  keystrokeSent_ = true;
}

std::optional<PasteError> X11PastePlatform::sendPasteChord(PasteChord chord) {
  if (!keyboard_) return PasteError::noEventSource;
  auto error = keyboard_->sendChord(chord);
  scheduleDispatch();
  return error;
}

FrontApplication X11PastePlatform::frontApplication() {
  if (!activeWindow_) return {};
  FrontApplication front = activeWindow_->frontApplication();
  scheduleDispatch();
  return front;
}

bool X11PastePlatform::keepServingAfterExit() {
  if (!clipboard_) return false;
  clipboard_->dispatchPending();
  if (!clipboard_->hasWorkLeft()) return false;
  // Pending events are handled first, so the child starts from the current ownership and
  // transfers.
  const pid_t child = fork();
  if (child < 0) {
    log("Clipboard hand-over failed", "cannot start a background process");
    return false;
  }
  if (child > 0) {
    // The connection now belongs to the child. This process must not say another word on
    // it, not even a goodbye, so it only closes its copy of the socket.
    delete notifier_;
    notifier_ = nullptr;
    ::close(xcb_get_file_descriptor(connection_));
    (void)clipboard_.release();
    (void)keyboard_.release();
    (void)activeWindow_.release();
    // A null connection makes the destructor skip xcb_disconnect.
    connection_ = nullptr;
    return true;
  }
  // In the child: no terminal, no pipes held open for whoever waits on the parent's output.
  ::setsid();
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    // Kept open only when it already is one of the three standard descriptors.
    if (devNull > STDERR_FILENO) ::close(devNull);
  }
  const int xFd = xcb_get_file_descriptor(connection_);
  // Everything but 0 to 2 and the X socket is closed: with the socket on 7, descriptors 3 to 6 and
  // 8 onward go. With the socket on 3 the first range is empty and skipped.
  if (xFd > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, unsigned(xFd) - 1, 0);
  ::close_range(unsigned(xFd) + 1, ~0U, 0);
  // _exit skips atexit handlers and static destructors inherited from the parent, so the child
  // leaves without running the parent's cleanup.
  clipboard_->serveUntilTaken();
  ::_exit(0);
}

}  // namespace murmelo
