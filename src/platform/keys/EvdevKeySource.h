#pragma once

#include "platform/keys/EvdevKeyStream.h"
#include "platform/keys/KeySource.h"

#include <map>
#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace murmelo {

// Reads the keyboards under /dev/input directly, which works in any session (Wayland
// included) for a user allowed to read them (usually the `input` group). Devices are
// opened read-only and never grabbed. Keyboards plugged in later are picked up when their
// node appears or becomes readable; one unplugged releases whatever it held.
class EvdevKeySource final : public KeySource {
 public:
  explicit EvdevKeySource(QString deviceDirectory = QStringLiteral("/dev/input"));
  ~EvdevKeySource() override;

  bool start(Handler handler) override;
  QString name() const override { return QStringLiteral("evdev"); }
  QString lastError() const override { return error_; }

 private:
  struct Device;

  // Opens every keyboard node not open yet and forgets closed ones; returns how many nodes
  // could not be opened for lack of permission.
  int scan();
  void readDevice(Device& device);
  void deliver(const std::vector<KeyChange>& changes);

  QString directory_;
  std::map<QString, std::unique_ptr<Device>> devices_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
  ModifierTracker tracker_;
  Handler handler_;
  QString error_;
};

}  // namespace murmelo
