#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace murmelo {

// One client connection to the sound server (PulseAudio, or PipeWire through pipewire-pulse)
// served by its own event-loop thread. Every member other than the constructor and the
// destructor needs the lock held; server callbacks run on the loop thread with it held.
class PulseConnection {
 public:
  explicit PulseConnection(std::string clientName);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(const PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Connects, or reconnects after the server went away, and waits until the connection is
  // ready. Returns the reason when it is refused or not ready within `timeout`.
  std::optional<QString> connect(std::chrono::milliseconds timeout);
  // Starts connecting without waiting; `onStateChange` reports progress.
  void beginConnect();

  bool isReady() const;
  bool isConnecting() const;
  pa_context* context() const { return context_; }
  QString errorText() const;

  // Waits, with the lock released meanwhile, until `done` (checked under the lock) holds or
  // `timeout` passes; returns `done()`. Callbacks that change what `done` looks at call
  // `wakeWaiters`.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void wakeWaiters();

  // Waits for a server query (which may be null when it could not be sent) to finish,
  // cancelling it when it does not within `timeout`, and releases it; true when it finished.
  bool finish(pa_operation* operation, std::chrono::milliseconds timeout);

  // Called on the loop thread whenever the connection's state changes.
  void setStateListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  static void onContextState(pa_context* context, void* self);
  void dropContext();

  std::string clientName_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::function<void()> listener_;
};

}  // namespace murmelo
