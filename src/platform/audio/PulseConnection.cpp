/*
 * Wraps one client context of the sound server around a threaded event loop that runs from
 * construction to destruction. Callers take a Lock, then either call connect, which starts a
 * connection and blocks in waitUntil until the context leaves its handshake states or the timeout
 * passes, or call beginConnect and follow progress through the state listener. The context's state
 * callback wakes every waiter before calling the listener, so waitUntil and finish see each state
 * change. A connect that fails or times out drops the context, so the next attempt builds a fresh
 * one.
 */
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace murmelo {

PulseConnection::PulseConnection(std::string clientName) : clientName_(std::move(clientName)) {
  loop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(loop_, "murmelo-audio");
  // From here on the loop thread is running, so the context may only be touched with a Lock held.
  pa_threaded_mainloop_start(loop_);
}

PulseConnection::~PulseConnection() {
  {
    // The context is torn down under the lock so no callback runs meanwhile; the lock is released
    // again before the loop is stopped, as stopping needs it free.
    Lock lock(*this);
    dropContext();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.loop_) {
  pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() {
  pa_threaded_mainloop_unlock(loop_);
}

void PulseConnection::dropContext() {
  if (!context_) return;
  // Clearing the callback first keeps the disconnect's own state change from reaching
  // onContextState.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseConnection::onContextState(pa_context*, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  // Waiters are woken before the listener runs; both run on the loop thread with the lock held.
  connection->wakeWaiters();
  if (connection->listener_) connection->listener_();
}

bool PulseConnection::isReady() const {
  return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseConnection::isConnecting() const {
  if (!context_) return false;
  const pa_context_state_t state = pa_context_get_state(context_);
  // True only for the handshake states, so a failed or terminated context is neither ready nor
  // connecting, and beginConnect then starts over.
  return PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY;
}

QString PulseConnection::errorText() const {
  if (!context_) return QStringLiteral("not connected to the sound server");
  return QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
}

void PulseConnection::beginConnect() {
  // A second call while connected or mid-handshake does nothing; otherwise a failed context is
  // dropped and a new one made.
  if (isReady() || isConnecting()) return;
  dropContext();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  // Never start a sound server of our own: no server means no microphone.
  pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

std::optional<QString> PulseConnection::connect(std::chrono::milliseconds timeout) {
  beginConnect();
  const bool settled = waitUntil([this] { return !isConnecting(); }, timeout);
  if (isReady()) return std::nullopt;
  // settled is false only when the deadline passed with the handshake still running; that case has
  // no server error to report.
  const QString reason = settled ? errorText() : QStringLiteral("the sound server did not answer");
  dropContext();
  return reason;
}

namespace {
void wakeOnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* connection) {
  static_cast<PulseConnection*>(connection)->wakeWaiters();
}
}  // namespace

bool PulseConnection::waitUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  if (done()) return true;
  // The deadline is on the realtime clock in microseconds; for example, 2000 ms gives now plus
  // 2,000,000 µs.
  const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC;
  if (!context_) return false;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  // The timer fires on the loop thread at the deadline and signals, so the wait below ends on time
  // even when no state change arrives.
  pa_time_event* timer = pa_context_rttime_new(context_, deadline, &wakeOnTimer, this);
  if (!timer) return done();
  while (!done() && pa_rtclock_now() < deadline) pa_threaded_mainloop_wait(loop_);
  api->time_free(timer);
  return done();
}

bool PulseConnection::finish(pa_operation* operation, std::chrono::milliseconds timeout) {
  if (!operation) return false;
  const bool done = waitUntil(
      [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
  // Cancelling keeps a late reply from calling back into data the caller may already have freed.
  if (!done) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

void PulseConnection::wakeWaiters() {
  // Wakes every thread blocked in the loop's wait.
  pa_threaded_mainloop_signal(loop_, 0);
}

}  // namespace murmelo
