#pragma once

#include "platform/keys/BoundTrigger.h"
#include "platform/keys/KeySource.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace murmelo {

// The push-to-talk key through Murmelo's GNOME Shell extension: the shell binds the
// accelerator and reports its press and its release wherever the focus is, with no device
// access. The source reports them as the modifier `keycode` going down and up, so the hold
// and toggle logic stays that of every other source.
class ShellExtensionKeySource final : public QObject, public KeySource {
  Q_OBJECT
 public:
  // `accelerator` in GNOME's notation ("Alt_L", "<Control><Alt>space"); `keycode` gives the
  // key the press is reported as, read at each press so a change of key applies at once.
  ShellExtensionKeySource(std::function<int64_t()> keycode, QString accelerator);
  ~ShellExtensionKeySource() override;

  bool start(Handler handler) override;
  QString name() const override {
    return QStringLiteral("GNOME Shell extension (%1)").arg(accelerator_);
  }
  QString lastError() const override { return error_; }
  bool bindsKey() const override { return true; }
  void setLostHandler(LostHandler handler) override { lost_ = std::move(handler); }

 private slots:
  void onPressed();
  void onReleased();
  void onClosed(const QString& reason);
  void onShellGone();

 private:
  void lose(const QString& why);

  BoundTrigger key_;
  QString accelerator_;
  QString error_;
  LostHandler lost_;
  bool bound_ = false;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

// The accelerator GNOME Shell binds for a modifier key: the key itself where the shell
// lets it be grabbed alone, else the nearest chord it accepts.
QString shellAcceleratorFor(int64_t keycode);

}  // namespace murmelo
