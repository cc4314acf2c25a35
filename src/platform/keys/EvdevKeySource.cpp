/*
 * Watches every readable keyboard node in one directory and turns its evdev events into modifier
 * KeyEvents for a single handler. scan() opens new nodes and drops closed or vanished ones, each
 * kept as a Device that owns its descriptor, an EvdevKeyStream and a socket notifier. When a
 * notifier fires, readDevice() drains the descriptor into the stream. deliver() passes the
 * resulting changes through one ModifierTracker shared by all devices. start() must succeed before
 * the directory watcher exists, so later plug-ins are only seen after a first keyboard was found.
 */
#include "platform/keys/EvdevKeySource.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace murmelo {
namespace {

// With 64-bit longs, bit 70 is in word 1 at shift 6.
bool testBit(const unsigned long* bits, int bit) {
  constexpr int perLong = int(sizeof(unsigned long) * 8);
  return (bits[bit / perLong] >> (bit % perLong)) & 1UL;
}

// A keyboard has letter keys and at least one of the modifiers we watch; this skips power
// buttons, mice and headset controls that also report EV_KEY.
bool isKeyboard(int fd) {
  // Rounds the word count up so bit KEY_MAX fits, with one spare word when the division is exact.
  unsigned long keys[(KEY_MAX + 1) / (sizeof(unsigned long) * 8) + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys) < 0) return false;
  return testBit(keys, KEY_A) && testBit(keys, KEY_Z) &&
         (testBit(keys, KEY_LEFTALT) || testBit(keys, KEY_LEFTMETA));
}

// The kernel's bitmap of keys down now, copied into a bitset; nullopt when the query fails, which
// the stream treats as nothing held.
std::optional<KeyStateBits> keysHeldBy(int fd) {
  unsigned long keys[(KEY_MAX + 1) / (sizeof(unsigned long) * 8) + 1] = {};
  if (ioctl(fd, EVIOCGKEY(sizeof(keys)), keys) < 0) return std::nullopt;
  KeyStateBits held;
  for (int code = 0; code < KEY_CNT; ++code) held.set(size_t(code), testBit(keys, code));
  return held;
}

}  // namespace

struct EvdevKeySource::Device {
  explicit Device(int descriptor)
      : fd(descriptor), stream([this] { return fd >= 0 ? keysHeldBy(fd) : std::nullopt; }) {}
  ~Device() {
    // The notifier is dropped before close() so it never watches a descriptor that is already
    // closed.
    notifier.reset();
    if (fd >= 0) ::close(fd);
  }
  // Copying would close the descriptor twice and leave the stream's lambda pointing at the old
  // object.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int fd;
  EvdevKeyStream stream;
  std::unique_ptr<QSocketNotifier> notifier;
};

EvdevKeySource::EvdevKeySource(QString deviceDirectory) : directory_(std::move(deviceDirectory)) {}

EvdevKeySource::~EvdevKeySource() = default;

bool EvdevKeySource::start(Handler handler) {
  // A source that already holds devices is running; a failed start leaves devices_ empty, so a
  // later call tries again.
  if (!devices_.empty()) return true;
  handler_ = std::move(handler);
  const int denied = scan();
  if (devices_.empty()) {
    error_ = denied > 0 ? QStringLiteral(
                              "no permission to read the keyboards in %1 (join the "
                              "'input' group and log in again)")
                              .arg(directory_)
                        : QStringLiteral("no keyboard found in %1").arg(directory_);
    return false;
  }
  // A node appears when a keyboard is plugged in and becomes readable a moment later, when
  // udev has set its permissions; both changes show up on the folder.
  watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{directory_});
  QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, [this] { scan(); });
  return true;
}

int EvdevKeySource::scan() {
  const QStringList names = QDir(directory_).entryList({QStringLiteral("event*")}, QDir::System);
  // Erasing destroys the Device, which disables its notifier and closes any descriptor still open;
  // fd < 0 marks a device whose reads failed.
  std::erase_if(devices_, [&](const auto& entry) {
    return entry.second->fd < 0 || !names.contains(entry.first);
  });
  int denied = 0;
  for (const QString& name : names) {
    // Nodes refused earlier are not in the map, so every scan retries them; this is how a node
    // becomes usable once it is readable.
    if (devices_.contains(name)) continue;
    const QByteArray path = QFile::encodeName(directory_ + '/' + name);
    // Non-blocking, so the read loop in readDevice ends with EAGAIN instead of waiting.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // Only permission errors are counted; nodes failing for other reasons are skipped without a
      // count.
      if (errno == EACCES || errno == EPERM) ++denied;
      continue;
    }
    if (!isKeyboard(fd)) {
      ::close(fd);
      continue;
    }
    auto device = std::make_unique<Device>(fd);
    device->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The raw pointer stays valid while the entry lives, since the map holds the Device by
    // unique_ptr; the notifier dies with it, so the lambda cannot run afterwards.
    Device* raw = device.get();
    QObject::connect(raw->notifier.get(), &QSocketNotifier::activated,
                     [this, raw] { readDevice(*raw); });
    devices_.emplace(name, std::move(device));
  }
  return denied;
}

void EvdevKeySource::readDevice(Device& device) {
  input_event events[64];
  // Reads in batches of up to 64 events until the descriptor has nothing left.
  for (;;) {
    const ssize_t n = ::read(device.fd, events, sizeof(events));
    if (n <= 0) {
      // An unplugged keyboard reports ENODEV: release what it held and stop watching it;
      // the next scan forgets it.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        device.notifier->setEnabled(false);
        deliver(device.stream.releaseAll());
        ::close(device.fd);
        // The Device stays in the map until the next scan erases it.
        device.fd = -1;
      }
      return;
    }
    // Bytes become a count of whole events: with 24-byte events, a 72-byte read feeds 3.
    deliver(device.stream.feed(std::span(events, size_t(n) / sizeof(input_event))));
  }
}

void EvdevKeySource::deliver(const std::vector<KeyChange>& changes) {
  for (const KeyChange& change : changes) {
    // The tracker yields events only for modifier keys; all others are dropped here.
    if (auto keyEvent = tracker_.update(change.code, change.down)) handler_(*keyEvent);
  }
}

}  // namespace murmelo
