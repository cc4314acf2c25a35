/*
 * Drives mutter's remote desktop over the session D-Bus. open checks that the service is
 * registered, creates a session, takes its object path from the reply and starts it. key sends
 * each key to that session, and the destructor stops it. Every call goes through callMutter, which
 * blocks and turns an error reply into the `error` string.
 */
#include "platform/gnome/MutterRemoteDesktopKeyboard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <optional>

namespace murmelo {
namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// Applies to each blocking call; a call that times out comes back as an error reply.
constexpr int kTimeoutMs = 5000;

// Calls `method` on mutter; the reply, or nothing with `error` set.
std::optional<QDBusMessage> callMutter(const QString& path, const QString& interface,
                                       const QString& method, const QVariantList& arguments,
                                       QString& error) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
  call.setArguments(arguments);
  QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
  // Only an error reply fails; any other reply counts as success, even one that carries no
  // arguments.
  if (reply.type() == QDBusMessage::ErrorMessage) {
    error = reply.errorMessage();
    return std::nullopt;
  }
  return reply;
}

}  // namespace

bool MutterRemoteDesktopKeyboard::isAvailable() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(kService).value();
}

std::unique_ptr<MutterRemoteDesktopKeyboard> MutterRemoteDesktopKeyboard::open(QString& error) {
  if (!isAvailable()) {
    error = QStringLiteral("mutter's remote desktop is not on the session bus");
    return nullptr;
  }
  // The manager's interface has the same name as the service, so kService serves as both here.
  const auto created = callMutter(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService,
                                  QStringLiteral("CreateSession"), {}, error);
  if (!created || created->arguments().isEmpty()) return nullptr;
  // The first reply argument is the new session's object path, which every later call addresses.
  const QString session = created->arguments().first().value<QDBusObjectPath>().path();
  // The session must be started before mutter accepts key notifications on it.
  if (!callMutter(session, kSessionInterface, QStringLiteral("Start"), {}, error)) return nullptr;
  return std::unique_ptr<MutterRemoteDesktopKeyboard>(new MutterRemoteDesktopKeyboard(session));
}

MutterRemoteDesktopKeyboard::MutterRemoteDesktopKeyboard(QString sessionPath)
    : session_(std::move(sessionPath)) {}

MutterRemoteDesktopKeyboard::~MutterRemoteDesktopKeyboard() {
  QString ignored;
  // Stop's errors are dropped; a destructor has nowhere to report them.
  callMutter(session_, kSessionInterface, QStringLiteral("Stop"), {}, ignored);
}

bool MutterRemoteDesktopKeyboard::key(int linuxKeycode, bool down, QString& error) {
  // The keycode goes out as an unsigned int and the state as a bool, the argument types
  // NotifyKeyboardKeycode takes.
  return callMutter(session_, kSessionInterface, QStringLiteral("NotifyKeyboardKeycode"),
                    {uint(linuxKeycode), down}, error)
      .has_value();
}

}  // namespace murmelo
