#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace murmelo {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) into the tray's
// Quit: the event loop ends and every object closes as it would then, so a dictation's queued
// history writes and finished recordings are kept instead of dying with the process.
//
// The handler only writes the signal's number to a socket that the main loop reads: nothing
// else is safe in a signal handler. Signals are caught, not blocked, so the programs Murmelo
// starts get the default handling back at exec. One instance per process.
class QuitSignals : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  void readSignal();

  int sockets_[2] = {-1, -1};  // [0] read by the main loop, [1] written by the handler
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murmelo
