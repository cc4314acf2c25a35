#pragma once

#include "platform/keys/KeySource.h"

#include <memory>

class QSocketNotifier;

namespace murmelo {

// Observes every key press and release of the X server through XInput2 raw events on the
// root window. Raw events are copies: nothing is grabbed, so the keys keep working in the
// front window.
class X11KeySource final : public KeySource {
 public:
  X11KeySource();
  ~X11KeySource() override;

  bool start(Handler handler) override;
  QString name() const override { return QStringLiteral("X11"); }
  QString lastError() const override { return error_; }

 private:
  void drainEvents();

  struct Connection;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<QSocketNotifier> notifier_;
  ModifierTracker tracker_;
  Handler handler_;
  QString error_;
};

}  // namespace murmelo
