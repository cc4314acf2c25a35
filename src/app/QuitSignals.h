#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace murmelo {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) into the tray's
// Quit: the event loop ends and every object closes as it would then, so a dictation's queued
// history writes and finished recordings are kept instead of dying with the process.
//
// `blockInThisThread` must run before any other thread starts: the signals are then blocked
// in every thread and read from a file descriptor on the main loop.
class QuitSignals : public QObject {
  Q_OBJECT
 public:
  static void blockInThisThread();
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 private:
  void readSignal();

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murmelo
