/*
 * Turns the quit signals into an orderly QCoreApplication::quit through a socket pair. The handler
 * writes one byte to sockets_[1], and a QSocketNotifier on sockets_[0] calls readSignal on the
 * main loop, which logs and quits. If the socket pair cannot be made, no handler is installed and
 * the destructor does nothing.
 */
#include "app/QuitSignals.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace murmelo {
namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The one thing a signal handler may reach: the socket it writes to. Set once before the
// handlers are installed and cleared after they are removed.
volatile sig_atomic_t handlerSocket = -1;

// The volatile is read once; -1 means no socket is installed yet, or none is installed any more.
void onQuitSignal(int signal) {
  const int fd = handlerSocket;
  if (fd < 0) return;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A one-byte write is allowed in a handler; the socket is non-blocking, so a full buffer drops
  // the byte instead of stalling.
  [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
}

void setHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : quitSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  // SOCK_CLOEXEC keeps both ends out of the programs this process starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) {
    log("quit signals", "no socket pair; a logout ends the program without closing it");
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readSignal);
  handlerSocket = sockets_[1];
  setHandlers(&onQuitSignal);
}

QuitSignals::~QuitSignals() {
  // sockets_[0] stays -1 when construction failed.
  if (sockets_[0] < 0) return;
  // Default handlers come back first, then the socket is cleared, and only then closed, so no
  // handler writes to a closed descriptor.
  setHandlers(SIG_DFL);
  handlerSocket = -1;
  notifier_.reset();
  ::close(sockets_[0]);
  ::close(sockets_[1]);
}

void QuitSignals::readSignal() {
  unsigned char number = 0;
  // One byte per activation; any bytes left raise the notifier again.
  if (::read(sockets_[0], &number, 1) != 1) return;
  logLine(QStringLiteral("quit — signal %1").arg(number));
  QCoreApplication::quit();
}

}  // namespace murmelo
