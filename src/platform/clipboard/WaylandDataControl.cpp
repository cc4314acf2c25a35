/*
 * Reaches the compositor's clipboard through the wlr data-control protocol, on a Wayland
 * connection of its own. bind ties a device to the seat, and the device's listeners keep offers_
 * (the types of each offer) and selection_ (the current clipboard offer) up to date. dispatch,
 * driven by a socket notifier, runs those listeners from the event loop. offer publishes entries
 * as our source, and onSend serves them. content reads the current selection type by type through
 * pipes, under one deadline and byte budget. keepServingAfterExit forks a child that keeps the
 * connection and goes on serving.
 */
#include "platform/clipboard/WaylandDataControl.h"

#include "core/Log.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

namespace murmelo {
namespace {

using Clock = std::chrono::steady_clock;
// The limit for writing to one reader. content allows twice this for all of its types together.
constexpr std::chrono::milliseconds kTransferTimeout{1000};

// Clamped at zero: a passed deadline makes poll return at once, instead of waiting forever as a
// negative timeout would.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Writes everything unless the reader stalls past the timeout or goes away. A reader that
// closes its end must not end the program with SIGPIPE: the signal is blocked for this
// thread while writing, and one that came is taken back before unblocking.
void writeAll(int fd, const QByteArray& data) {
  sigset_t pipeSignal;
  sigset_t before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + kTransferTimeout;
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd ready{fd, POLLOUT, 0};
    // On EAGAIN the write waits for room until the deadline. Any other error, a zero-byte write or
    // a poll timeout ends the transfer, and the rest is never sent.
    if (n < 0 && errno == EAGAIN && ::poll(&ready, 1, remainingMs(deadline)) > 0) continue;
    break;
  }
  const timespec noWait{};
  // A zero timeout drains any SIGPIPE that arrived while blocked, so it is not delivered once the
  // old mask returns.
  while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Reads until the writer closes; nothing when it stalls past the deadline or sends more
// than `limit` bytes (then `tooLarge` is set).
std::optional<QByteArray> readAll(int fd, Clock::time_point deadline, qsizetype limit,
                                  bool& tooLarge) {
  tooLarge = false;
  QByteArray data;
  char buffer[16384];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // All reads of one snapshot share one deadline, so a slow type leaves less time for the next.
    const int polled = ::poll(&ready, 1, remainingMs(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    // `limit` is what remains of the snapshot budget. E.g. with a limit of 20000 and 16384 bytes
    // read, the next full chunk makes 32768, so tooLarge is set. The partial data is dropped.
    if (data.size() + n > limit) {
      tooLarge = true;
      return std::nullopt;
    }
    data.append(buffer, n);
  }
}

}  // namespace

// Returns null when there is no compositor, seat or data-control manager. The partly bound object
// is then torn down by its destructor.
std::unique_ptr<WaylandDataControl> WaylandDataControl::connect() {
  std::unique_ptr<WaylandDataControl> control(new WaylandDataControl);
  if (!control->bind()) return nullptr;
  return control;
}

bool WaylandDataControl::bind() {
  display_ = wl_display_connect(nullptr);
  if (!display_) return false;
  // Globals that disappear later are ignored.
  static const wl_registry_listener registryListener{&WaylandDataControl::onGlobal,
                                                     [](void*, wl_registry*, uint32_t) {}};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // One round trip delivers every current global to onGlobal, so seat_ and manager_ are settled
  // before the check below.
  wl_display_roundtrip(display_);
  if (!seat_ || !manager_) return false;
  static const zwlr_data_control_device_v1_listener deviceListener{
      &WaylandDataControl::onDataOffer, &WaylandDataControl::onSelection,
      &WaylandDataControl::onFinished, nullptr};
  device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
  zwlr_data_control_device_v1_add_listener(device_, &deviceListener, this);
  wl_display_roundtrip(display_);  // the current selection arrives
  // From here on, incoming events are handled from the Qt event loop.
  notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                   &WaylandDataControl::dispatch);
  return true;
}

WaylandDataControl::~WaylandDataControl() {
  notifier_.reset();
  if (!display_) return;
  for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
  if (source_) zwlr_data_control_source_v1_destroy(source_);
  if (device_) zwlr_data_control_device_v1_destroy(device_);
  if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void WaylandDataControl::onGlobal(void* self, wl_registry* registry, uint32_t name,
                                  const char* interface, uint32_t) {
  auto* s = static_cast<WaylandDataControl*>(self);
  // Only the first seat is bound; later seats are skipped.
  if (!s->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
    s->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    // Version 1: the primary selection is none of our business.
    s->manager_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}

// Reads what the socket has without ever blocking: the notifier may fire for data a
// round trip elsewhere has taken already.
void WaylandDataControl::dispatch() {
  while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
  // prepare_read succeeded, so either read_events or cancel_read must follow. The zero timeout
  // reads only if bytes are actually waiting.
  pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
  if (::poll(&ready, 1, 0) > 0) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  // Events just read are handled, and requests made by listeners are sent out.
  wl_display_dispatch_pending(display_);
  wl_display_flush(display_);
  if (wl_display_get_error(display_) != 0) {
    log("Wayland clipboard connection lost", "the clipboard can no longer be served");
    // A broken connection stops the notifier, so dispatch is not called again on it.
    notifier_->setEnabled(false);
  }
}

void WaylandDataControl::onDataOffer(void* self, zwlr_data_control_device_v1*,
                                     zwlr_data_control_offer_v1* offer) {
  static const zwlr_data_control_offer_v1_listener offerListener{&WaylandDataControl::onOfferType};
  auto* s = static_cast<WaylandDataControl*>(self);
  // A new offer starts with no types. onOfferType adds each type as the compositor announces it,
  // before the selection event names the offer.
  s->offers_[offer] = {};
  zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
}

void WaylandDataControl::onOfferType(void* self, zwlr_data_control_offer_v1* offer,
                                     const char* type) {
  static_cast<WaylandDataControl*>(self)->offers_[offer].append(QString::fromUtf8(type));
}

void WaylandDataControl::onSelection(void* self, zwlr_data_control_device_v1*,
                                     zwlr_data_control_offer_v1* offer) {
  auto* s = static_cast<WaylandDataControl*>(self);
  // The previous selection offer is destroyed only when a different one replaces it. A null offer
  // means the clipboard is empty.
  if (s->selection_ && s->selection_ != offer) {
    s->offers_.erase(s->selection_);
    zwlr_data_control_offer_v1_destroy(s->selection_);
  }
  s->selection_ = offer;
}

void WaylandDataControl::onFinished(void* self, zwlr_data_control_device_v1* device) {
  auto* s = static_cast<WaylandDataControl*>(self);
  // The device is gone for good. offer returns false from then on.
  zwlr_data_control_device_v1_destroy(device);
  s->device_ = nullptr;
}

void WaylandDataControl::onSend(void* self, zwlr_data_control_source_v1* source, const char* type,
                                int fd) {
  auto* s = static_cast<WaylandDataControl*>(self);
  // Only our current source is served. A request for an older source or an unknown type gets its
  // descriptor closed with nothing written.
  if (source == s->source_) s->serve(QString::fromUtf8(type), fd);
  ::close(fd);
}

void WaylandDataControl::serve(const QString& type, int fd) {
  for (const PasteboardSnapshot::Entry& entry : entries_) {
    if (entry.type != type) continue;
    writeAll(fd, entry.data);
    // The served signal is queued, not emitted while inside the Wayland callback.
    notify([this, type] { emit served(type); });
    return;
  }
}

void WaylandDataControl::onCancelled(void* self, zwlr_data_control_source_v1* source) {
  auto* s = static_cast<WaylandDataControl*>(self);
  zwlr_data_control_source_v1_destroy(source);
  if (source != s->source_) return;  // an earlier content of ours, replaced by a later one
  s->source_ = nullptr;
  s->entries_.clear();
  s->notify([s] { emit s->taken(); });
}

// Told from the event loop: a reader may ask in the middle of any call of ours.
void WaylandDataControl::notify(std::function<void()> signal) {
  // The forked child has no event loop to receive signals, so detached_ silences them.
  if (!detached_) QMetaObject::invokeMethod(this, std::move(signal), Qt::QueuedConnection);
}

bool WaylandDataControl::keepServingAfterExit() {
  // The round trip inside ownsClipboard first handles any cancellation already sent, so a lost
  // clipboard is not served after exit.
  if (!ownsClipboard()) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    log("Clipboard hand-over failed", "cannot start a background process");
    return false;
  }
  const int fd = wl_display_get_fd(display_);
  if (child > 0) {
    // The connection now belongs to the child: not a word more on it from here, not even
    // the goodbye of the destructor; only this copy of the socket is closed.
    notifier_.reset();
    ::close(fd);
    // A null display_ makes the destructor skip every protocol call and the disconnect.
    display_ = nullptr;
    return true;
  }
  // In the child: no terminal, no pipes held open for whoever waits on the parent's output.
  detached_ = true;
  ::setsid();
  // The child's standard streams are pointed at /dev/null, releasing the parent's terminal and
  // pipes.
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devNull, standard);
    if (devNull > STDERR_FILENO) ::close(devNull);
  }
  // Every descriptor except the standard three and the Wayland socket is closed. E.g. with the
  // socket at 7, descriptors 3 to 6 and 8 upward go.
  if (fd > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, unsigned(fd) - 1, 0);
  ::close_range(unsigned(fd) + 1, ~0U, 0);
  // The child serves until onCancelled clears source_ or the connection fails. _exit then skips
  // destructors and exit handlers.
  while (source_ && wl_display_dispatch(display_) >= 0) {
  }
  ::_exit(0);
}

bool WaylandDataControl::offer(const PasteboardSnapshot::Item& entries) {
  if (!device_) return false;
  // The earlier source of ours is cancelled by the compositor and destroyed then.
  source_ = nullptr;
  entries_.clear();
  // An empty item clears the clipboard instead of offering a source with no types.
  if (entries.isEmpty()) {
    zwlr_data_control_device_v1_set_selection(device_, nullptr);
    return wl_display_flush(display_) >= 0;
  }
  static const zwlr_data_control_source_v1_listener sourceListener{
      &WaylandDataControl::onSend, &WaylandDataControl::onCancelled};
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
  zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
  for (const PasteboardSnapshot::Entry& entry : entries) {
    zwlr_data_control_source_v1_offer(source, entry.type.toUtf8().constData());
  }
  zwlr_data_control_device_v1_set_selection(device_, source);
  source_ = source;
  entries_ = entries;
  return wl_display_flush(display_) >= 0;
}

bool WaylandDataControl::ownsClipboard() {
  // The round trip handles pending cancellations before source_ is trusted.
  if (!display_ || wl_display_roundtrip(display_) < 0) return false;
  return source_ != nullptr;
}

PasteboardSnapshot::Item WaylandDataControl::content() {
  if (!display_ || wl_display_roundtrip(display_) < 0) return {};
  // Our own content is at hand; asking the compositor for it would wait on ourselves.
  if (source_) return entries_;
  if (!selection_) return {};
  PasteboardSnapshot::Item item;
  // All types of one snapshot share this two-second deadline and the byte budget below.
  const auto deadline = Clock::now() + 2 * kTransferTimeout;
  qsizetype budget = PasteboardSnapshot::kByteLimit;
  QStringList leftOut;
  for (const QString& type : offers_[selection_]) {
    bool tooLarge = false;
    // Types that fail for another reason, such as a timeout, are left out without a log line.
    if (auto data = receive(selection_, type, deadline, budget, tooLarge)) {
      budget -= data->size();
      // The MIME type also serves as the encoding, always in 8-bit units.
      item.append({type, *data, type, 8});
    } else if (tooLarge) {
      leftOut << type;
    }
  }
  if (!leftOut.isEmpty()) {
    // With the 16 MB limit the message reads "over the 16 MB kept of the clipboard".
    log("Clipboard snapshot incomplete",
        QStringLiteral("left out %1: over the %2 MB kept of the clipboard")
            .arg(leftOut.join(QStringLiteral(", ")))
            .arg(PasteboardSnapshot::kByteLimit / (1024 * 1024)));
  }
  return item;
}

std::optional<QByteArray> WaylandDataControl::receive(
    zwlr_data_control_offer_v1* offer, const QString& type,
    std::chrono::steady_clock::time_point deadline, qsizetype limit, bool& tooLarge) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  zwlr_data_control_offer_v1_receive(offer, type.toUtf8().constData(), fds[1]);
  wl_display_flush(display_);
  ::close(fds[1]);
  std::optional<QByteArray> data = readAll(fds[0], deadline, limit, tooLarge);
  ::close(fds[0]);
  return data;
}

}  // namespace murmelo
