/*
 * Checks that a D-Bus session bus exists before Qt connects to it, then asks the bus daemon which
 * names are owned or can be activated. Both lookups call hasSessionBus first, so no connection is
 * attempted when there is no bus.
 */
#include "platform/desktop/BusProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>

namespace murmelo {
namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

}  // namespace

bool hasSessionBus() {
  // An explicit address counts even if nothing listens there. Otherwise the conventional socket
  // $XDG_RUNTIME_DIR/bus must exist.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath("bus"));
}

std::optional<QString> secretServiceProblem() {
  if (!hasSessionBus()) return QStringLiteral("no session bus");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return QStringLiteral("no session bus");
  QDBusConnectionInterface* names = bus.interface();
  if (names->isServiceRegistered(kSecretService).value()) return std::nullopt;
  // A service that is not running still counts when the bus can start it on demand. A failed call
  // counts as not activatable.
  const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
  if (activatable.isValid() && activatable.value().contains(kSecretService)) return std::nullopt;
  return QStringLiteral("nothing provides %1 on the session bus").arg(kSecretService);
}

bool sessionBusNameHasOwner(const QString& name) {
  if (!hasSessionBus()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
}

}  // namespace murmelo
