#include "platform/gnome/ShellExtensionKeySource.h"

#include "platform/gnome/ShellExtension.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace murmelo {

QString shellAcceleratorFor(int64_t code) {
  switch (code) {
    case keycode::rightAlt:
      return QStringLiteral("Alt_R");
    case keycode::rightSuper:
      return QStringLiteral("Super_R");
    case keycode::leftSuper:
      // Left Super alone opens the Activities overview, and Super+Space switches the
      // input source: GNOME keeps both.
      return QStringLiteral("<Control><Super>space");
    default:
      return QStringLiteral("Alt_L");
  }
}

ShellExtensionKeySource::ShellExtensionKeySource(std::function<int64_t()> keycode,
                                                 QString accelerator)
    : key_(std::move(keycode)), accelerator_(std::move(accelerator)) {}

ShellExtensionKeySource::~ShellExtensionKeySource() {
  // The shell would keep the key grabbed for nobody until this process leaves the bus.
  QString ignored;
  if (bound_) ShellExtension::call(QStringLiteral("Unbind"), {}, ignored);
}

bool ShellExtensionKeySource::start(Handler handler) {
  if (bound_) return true;
  if (auto problem = ShellExtension::problem()) {
    error_ = *problem;
    return false;
  }
  key_.setHandler(std::move(handler));
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Connected before the key is bound, so that no press is missed.
  const QString service = ShellExtension::service();
  const QString path = ShellExtension::path();
  const QString interface = ShellExtension::interface();
  bus.connect(service, path, interface, QStringLiteral("Pressed"), this, SLOT(onPressed()));
  bus.connect(service, path, interface, QStringLiteral("Released"), this, SLOT(onReleased()));
  bus.connect(service, path, interface, QStringLiteral("Closed"), this, SLOT(onClosed(QString)));
  if (!ShellExtension::call(QStringLiteral("BindKey"), {accelerator_}, error_)) return false;
  bound_ = true;
  watcher_ = std::make_unique<QDBusServiceWatcher>(service, bus,
                                                   QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
          &ShellExtensionKeySource::onShellGone);
  return true;
}

void ShellExtensionKeySource::onPressed() {
  key_.press();
}

void ShellExtensionKeySource::onReleased() {
  key_.release();
}

void ShellExtensionKeySource::onClosed(const QString& reason) {
  lose(reason);
}

void ShellExtensionKeySource::onShellGone() {
  lose(QStringLiteral("GNOME Shell left the session bus"));
}

void ShellExtensionKeySource::lose(const QString& why) {
  if (!bound_) return;
  // A recording must not outlive the key's only witness.
  bound_ = false;
  error_ = why;
  key_.release();
  if (lost_) lost_(why);
}

}  // namespace murmelo
