#include "platform/gnome/ShellExtension.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStandardPaths>

namespace murmelo {
namespace {

constexpr int kTimeoutMs = 3000;

// GNOME Shell's numbers for an extension's state (its ExtensionState).
enum class ShellExtensionState { enabled = 1, disabled = 2, error = 3, outOfDate = 4 };

// The extension's record as the shell keeps it; empty when the shell does not know it.
QVariantMap extensionInfo() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      ShellExtension::service(), QStringLiteral("/org/gnome/Shell"),
      QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
  call.setArguments({ShellExtension::uuid()});
  const QDBusReply<QVariantMap> reply =
      QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
  return reply.isValid() ? reply.value() : QVariantMap();
}

bool installedOnDisk() {
  const QString relative = QStringLiteral("gnome-shell/extensions/") + ShellExtension::uuid() +
                           QStringLiteral("/metadata.json");
  return !QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative).isEmpty();
}

std::optional<QString> problemFromState(const QVariantMap& info) {
  switch (ShellExtensionState(info.value(QStringLiteral("state")).toInt())) {
    case ShellExtensionState::enabled:
      return std::nullopt;
    case ShellExtensionState::disabled:
      return QStringLiteral("the GNOME Shell extension is installed but not enabled");
    case ShellExtensionState::error:
      return QStringLiteral("the GNOME Shell extension failed: ") +
             info.value(QStringLiteral("error")).toString();
    case ShellExtensionState::outOfDate:
      return QStringLiteral("the GNOME Shell extension does not support this GNOME version");
  }
  return QStringLiteral("the GNOME Shell extension is not enabled");
}

}  // namespace

std::optional<QString> ShellExtension::problem() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service()).value()) {
    return QStringLiteral("GNOME Shell is not on the session bus");
  }
  const QVariantMap info = extensionInfo();
  if (info.isEmpty() || !info.contains(QStringLiteral("state"))) {
    // The shell reads the installed extensions when it starts: one installed since shows up
    // only at the next login.
    if (installedOnDisk()) {
      return QStringLiteral("the GNOME Shell extension was installed after this login");
    }
    return QStringLiteral("the GNOME Shell extension is not installed");
  }
  if (auto stateProblem = problemFromState(info)) return stateProblem;
  QString error;
  if (!call(QStringLiteral("Ping"), {}, error)) {
    return QStringLiteral("the GNOME Shell extension does not answer: ") + error;
  }
  return std::nullopt;
}

bool ShellExtension::call(const QString& method, const QVariantList& arguments, QString& error) {
  QDBusMessage message = QDBusMessage::createMethodCall(service(), path(), interface(), method);
  message.setArguments(arguments);
  QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    error = reply.errorMessage();
    return false;
  }
  return true;
}

}  // namespace murmelo
