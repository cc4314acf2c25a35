#include "platform/keys/EvdevKeySource.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace murmelo {
namespace {

bool testBit(const unsigned long* bits, int bit) {
  constexpr int perLong = int(sizeof(unsigned long) * 8);
  return (bits[bit / perLong] >> (bit % perLong)) & 1UL;
}

// A keyboard has letter keys and at least one of the modifiers we watch; this skips power
// buttons, mice and headset controls that also report EV_KEY.
bool isKeyboard(int fd) {
  unsigned long keys[(KEY_MAX + 1) / (sizeof(unsigned long) * 8) + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys) < 0) return false;
  return testBit(keys, KEY_A) && testBit(keys, KEY_Z) &&
         (testBit(keys, KEY_LEFTALT) || testBit(keys, KEY_LEFTMETA));
}

}  // namespace

EvdevKeySource::EvdevKeySource(QString deviceDirectory) : directory_(std::move(deviceDirectory)) {}

EvdevKeySource::~EvdevKeySource() {
  notifiers_.clear();
  for (int fd : fds_) ::close(fd);
}

bool EvdevKeySource::start(Handler handler) {
  if (!fds_.empty()) return true;
  int denied = 0;
  const QStringList names = QDir(directory_).entryList({QStringLiteral("event*")}, QDir::System);
  for (const QString& name : names) {
    const QByteArray path = QFile::encodeName(directory_ + '/' + name);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EACCES || errno == EPERM) ++denied;
      continue;
    }
    if (!isKeyboard(fd)) {
      ::close(fd);
      continue;
    }
    fds_.push_back(fd);
  }
  if (fds_.empty()) {
    error_ = denied > 0 ? QStringLiteral("no permission to read the keyboards in %1 (join the "
                                         "'input' group and log in again)")
                              .arg(directory_)
                        : QStringLiteral("no keyboard found in %1").arg(directory_);
    return false;
  }
  handler_ = std::move(handler);
  for (int fd : fds_) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, fd] { readDevice(fd); });
    notifiers_.push_back(std::move(notifier));
  }
  return true;
}

void EvdevKeySource::readDevice(int fd) {
  input_event events[64];
  for (;;) {
    const ssize_t n = ::read(fd, events, sizeof(events));
    if (n <= 0) {
      // An unplugged keyboard reports ENODEV: stop watching it instead of spinning.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        for (auto& notifier : notifiers_) {
          if (notifier && notifier->socket() == fd) notifier->setEnabled(false);
        }
      }
      return;
    }
    for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i) {
      const input_event& e = events[i];
      if (e.type != EV_KEY || e.value == 2) continue;  // 2 = auto-repeat
      if (auto keyEvent = tracker_.update(e.code, e.value == 1)) handler_(*keyEvent);
    }
  }
}

}  // namespace murmelo
