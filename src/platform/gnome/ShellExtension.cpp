/*
 * Asks GNOME Shell on the session bus about Murmelo's extension and talks to it. standing checks
 * that the shell is there, reads its major version and fetches the extension's record. It then
 * maps the shell's state number to a ShellExtensionState with a problem for the user, and pings an
 * enabled extension so that one loaded but silent is told apart. remedy turns each state into an
 * instruction; frontWindow asks the extension for the focused window's class and app id. call is
 * the shared method-call path that reports D-Bus errors; every call blocks up to kTimeoutMs.
 */
#include "platform/gnome/ShellExtension.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStandardPaths>

namespace murmelo {
namespace {

// The limit for each blocking call to the shell.
constexpr int kTimeoutMs = 3000;

// GNOME Shell's numbers for an extension's state (its ExtensionState).
enum class ShellStateNumber { enabled = 1, disabled = 2, error = 3, outOfDate = 4 };

// The extension's record as the shell keeps it; empty when the shell does not know it.
QVariantMap extensionInfo() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      ShellExtension::service(), QStringLiteral("/org/gnome/Shell"),
      QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
  call.setArguments({ShellExtension::uuid()});
  // An error, a timeout or a reply of another type leaves the reply invalid, and the empty map
  // then reads as an extension the shell does not know.
  const QDBusReply<QVariantMap> reply =
      QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
  return reply.isValid() ? reply.value() : QVariantMap();
}

// The shell's major version from its ShellVersion property ("48.7" → 48), 0 when unknown.
int shellMajorVersion() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      ShellExtension::service(), QStringLiteral("/org/gnome/Shell"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
  const QDBusReply<QDBusVariant> reply =
      QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
  if (!reply.isValid()) return 0;
  // "48.7" gives section "48" and so 48; text with no leading number converts to 0, the same as
  // unknown.
  return reply.value().variant().toString().section(QLatin1Char('.'), 0, 0).toInt();
}

bool installedOnDisk() {
  const QString relative = QStringLiteral("gnome-shell/extensions/") + ShellExtension::uuid() +
                           QStringLiteral("/metadata.json");
  // Searches the user's data folder and then the system data folders; any metadata.json found
  // counts as installed.
  return !QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative).isEmpty();
}

ShellExtension::Standing fromInfo(const QVariantMap& info, int version) {
  using S = ShellExtensionState;
  // A missing or non-numeric state converts to 0, which no case matches.
  switch (ShellStateNumber(info.value(QStringLiteral("state")).toInt())) {
    case ShellStateNumber::enabled:
      return {S::ready, {}, version};
    case ShellStateNumber::disabled:
      return {S::disabled, QStringLiteral("the GNOME Shell extension is installed but not enabled"),
              version};
    case ShellStateNumber::error:
      return {S::failed,
              QStringLiteral("the GNOME Shell extension failed: ") +
                  info.value(QStringLiteral("error")).toString(),
              version};
    case ShellStateNumber::outOfDate:
      // Version 48 gives "not made for GNOME 48"; version 0 gives "not made for this GNOME".
      return {S::wrongVersion,
              QStringLiteral("the installed GNOME Shell extension was not made for %1")
                  .arg(version > 0 ? QStringLiteral("GNOME %1").arg(version)
                                   : QStringLiteral("this GNOME")),
              version};
  }
  // Reached for any number the enum does not name, for example 0 from a missing state.
  return {S::disabled, QStringLiteral("the GNOME Shell extension is not enabled"), version};
}

}  // namespace

ShellExtension::Standing ShellExtension::standing() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without the shell there is no version to read, so it is reported as 0.
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service()).value()) {
    return {ShellExtensionState::shellAbsent,
            QStringLiteral("GNOME Shell is not on the session bus"), 0};
  }
  const int version = shellMajorVersion();
  const QVariantMap info = extensionInfo();
  // A record without a state is treated like no record at all.
  if (info.isEmpty() || !info.contains(QStringLiteral("state"))) {
    // The shell reads the installed extensions when it starts: one installed since shows up
    // only at the next login.
    if (installedOnDisk()) {
      return {ShellExtensionState::afterLogin,
              QStringLiteral("the GNOME Shell extension was installed after this login"), version};
    }
    return {ShellExtensionState::notInstalled,
            QStringLiteral("the GNOME Shell extension is not installed"), version};
  }
  Standing status = fromInfo(info, version);
  // Only an enabled extension is pinged; every other state is already final.
  if (status.state != ShellExtensionState::ready) return status;
  QString error;
  // Ping fails when the shell lists the extension as enabled but its object does not answer on the
  // bus.
  if (!call(QStringLiteral("Ping"), {}, error)) {
    return {ShellExtensionState::noAnswer,
            QStringLiteral("the GNOME Shell extension does not answer: ") + error, version};
  }
  return status;
}

QString ShellExtension::remedy(ShellExtensionState state, int shellVersion) {
  const QString enable = QStringLiteral("gnome-extensions enable %1").arg(uuid());
  switch (state) {
    case ShellExtensionState::notGnome:
    case ShellExtensionState::ready:
      return {};
    case ShellExtensionState::shellAbsent:
      return QStringLiteral("Log in to a GNOME session on Wayland.");
    case ShellExtensionState::notInstalled:
      return QStringLiteral(
                 "Install the murmelo package, which puts the extension in "
                 "/usr/share/gnome-shell/extensions/%1; then log out and in again, and run %2.")
          .arg(uuid(), enable);
    case ShellExtensionState::afterLogin:
      return QStringLiteral(
                 "GNOME Shell reads new extensions only when you log in: log out and in "
                 "again, then run %1.")
          .arg(enable);
    case ShellExtensionState::disabled:
      return QStringLiteral(
                 "Run %1 (or switch it on in the Extensions app); no new login is needed.")
          .arg(enable);
    case ShellExtensionState::failed:
      return QStringLiteral(
                 "Switch it off and on again (gnome-extensions disable %1; %2); if it fails "
                 "again, GNOME Shell's log says why (journalctl --user -b -g %1).")
          .arg(uuid(), enable);
    case ShellExtensionState::wrongVersion:
      return QStringLiteral(
                 "Put the extension made for this GNOME in your extensions folder (cp -r "
                 "/usr/share/murmelo/gnome-shell/%1/%2 ~/.local/share/gnome-shell/extensions/), "
                 "log out and in again, then run %3.")
          .arg(formFor(shellVersion), uuid(), enable);
    case ShellExtensionState::noAnswer:
      return QStringLiteral(
                 "Switch it off and on again (gnome-extensions disable %1; %2), or log out "
                 "and in again.")
          .arg(uuid(), enable);
  }
  // Reached only for a value outside the enum's named cases.
  return {};
}

FrontApplication ShellExtension::frontWindow() {
  QDBusMessage message =
      QDBusMessage::createMethodCall(service(), path(), interface(), QStringLiteral("FrontWindow"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
  // The extension answers with exactly two strings, window class then app id; any other reply
  // gives an empty result.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
  const QString windowClass = reply.arguments().at(0).toString();
  // The app id is used only when it, and not the class, is a known terminal name, or when the
  // class is empty; otherwise the class is used. For kgx and org.gnome.Console, the id is used
  // when only the id is recognised.
  const QString appId = reply.arguments().at(1).toString();
  // A terminal may be known by either name (GNOME Console's class is "kgx", its id
  // "org.gnome.Console").
  const QString identifier = !isTerminalWindowClass(windowClass) && isTerminalWindowClass(appId)
                                 ? appId
                             : windowClass.isEmpty() ? appId
                                                     : windowClass;
  if (identifier.isEmpty()) return {};
  // When no desktop entry name turns up (an empty string), the identifier itself becomes the shown
  // name.
  const QString name = desktopEntryName(identifier, xdgDataDirs());
  return {name.isEmpty() ? identifier : name, identifier};
}

bool ShellExtension::call(const QString& method, const QVariantList& arguments, QString& error) {
  QDBusMessage message = QDBusMessage::createMethodCall(service(), path(), interface(), method);
  message.setArguments(arguments);
  QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
  // Only an error reply fails; whatever values the method returns are ignored.
  if (reply.type() == QDBusMessage::ErrorMessage) {
    error = reply.errorMessage();
    return false;
  }
  return true;
}

}  // namespace murmelo
