#pragma once

#include "platform/keys/KeySource.h"

#include <memory>
#include <vector>

class QSocketNotifier;

namespace murmelo {

// Reads the keyboards under /dev/input directly, which works in any session (Wayland
// included) for a user allowed to read them (usually the `input` group). Devices are
// opened read-only and never grabbed.
class EvdevKeySource final : public KeySource {
 public:
  explicit EvdevKeySource(QString deviceDirectory = QStringLiteral("/dev/input"));
  ~EvdevKeySource() override;

  bool start(Handler handler) override;
  QString name() const override { return QStringLiteral("evdev"); }
  QString lastError() const override { return error_; }

 private:
  void readDevice(int fd);

  QString directory_;
  std::vector<int> fds_;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  ModifierTracker tracker_;
  Handler handler_;
  QString error_;
};

}  // namespace murmelo
