/*
 * Gets a keyboard from the RemoteDesktop portal and sends key events through it. open checks the
 * interface version, then calls CreateSession, SelectDevices and Start in that order through
 * callPortalRequest; each later call needs the session handle from the first. key sends
 * NotifyKeyboardKeycode on the kept session. If that fails, key opens one new session and sends
 * again. The restore token goes into and comes out of open through its pointer and is kept in
 * restoreToken_; onRestoreToken reports it when a new session replaces a lost one.
 */
#include "platform/portal/RemoteDesktopKeyboard.h"

#include "platform/portal/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace murmelo {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// A device-type bit mask in which 1 is the keyboard; the same bit is checked in Start's "devices"
// result.
constexpr uint kKeyboardDevice = 1;
// Start may wait for the user to answer a consent dialog.
constexpr int kConsentTimeoutMs = 60000;
// The limit for CreateSession, SelectDevices and each key event.
constexpr int kQuickTimeoutMs = 5000;
// SelectDevices' persist_mode: the consent holds until the user revokes it.
constexpr uint kPersistUntilRevoked = 2;

}  // namespace

std::unique_ptr<RemoteDesktopKeyboard> RemoteDesktopKeyboard::open(QString& error,
                                                                   QString* restoreToken) {
  // Besides showing whether RemoteDesktop exists, the version decides below whether consent can be
  // persisted.
  const uint version = portalInterfaceVersion(kInterface);
  if (version == 0) {
    error = QStringLiteral("the desktop portal offers no RemoteDesktop");
    return nullptr;
  }
  // session_handle_token names the session object; callPortalRequest adds its own handle_token for
  // the request.
  const auto created = callPortalRequest(
      kInterface, QStringLiteral("CreateSession"), {},
      {{QStringLiteral("session_handle_token"), portalToken(QStringLiteral("murmelo_keys"))}},
      kQuickTimeoutMs, error);
  if (!created) return nullptr;
  // This handle string is the object path that every later call and every key event is sent to.
  const QString session = created->value(QStringLiteral("session_handle")).toString();
  const QDBusObjectPath path(session);
  QVariantMap devices{{QStringLiteral("types"), kKeyboardDevice}};
  // Consent is persisted only when the caller passes a token slot and the portal is version 2 or
  // newer; with version 1, the caller's token is left untouched.
  const bool persist = restoreToken && version >= 2;
  if (persist) {
    devices.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
    // An empty token means no earlier consent, so the desktop may ask the user.
    if (!restoreToken->isEmpty()) devices.insert(QStringLiteral("restore_token"), *restoreToken);
  }
  if (!callPortalRequest(kInterface, QStringLiteral("SelectDevices"), {QVariant::fromValue(path)},
                         devices, kQuickTimeoutMs, error)) {
    return nullptr;
  }
  const auto started =
      callPortalRequest(kInterface, QStringLiteral("Start"), {QVariant::fromValue(path), QString()},
                        {}, kConsentTimeoutMs, error);
  if (!started) return nullptr;
  // For example, devices 3 (keyboard and pointer) passes, and devices 2 fails.
  if (!(started->value(QStringLiteral("devices")).toUInt() & kKeyboardDevice)) {
    error = QStringLiteral("the desktop gave no keyboard");
    return nullptr;
  }
  // A token is good for one session: the next start needs the new one.
  if (persist) *restoreToken = started->value(QStringLiteral("restore_token")).toString();
  // The constructor is private, so make_unique cannot reach it.
  auto keyboard = std::unique_ptr<RemoteDesktopKeyboard>(new RemoteDesktopKeyboard(session));
  // Kept so that key() can reopen with the latest token.
  if (persist) keyboard->restoreToken_ = *restoreToken;
  return keyboard;
}

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QString sessionHandle)
    : session_(std::move(sessionHandle)) {}

bool RemoteDesktopKeyboard::key(int linuxKeycode, bool down, QString& error) {
  if (send(linuxKeycode, down, error)) return true;
  // A portal that went away (restarted, or started anew on demand) took the session with
  // it: one new session, as at start-up, and the key once more.
  QString reopenError;
  // Passing restoreToken_ lets the new session reuse the stored consent and overwrites it with the
  // new token. If reopening fails, error keeps the first send's message, and reopenError is
  // dropped.
  auto fresh = open(reopenError, &restoreToken_);
  if (!fresh) return false;
  // Only the handle is taken over; the fresh object is freed on return.
  session_ = fresh->session_;
  if (onRestoreToken && !restoreToken_.isEmpty()) onRestoreToken(restoreToken_);
  // A single retry; if this send fails, the session is not reopened again.
  return send(linuxKeycode, down, error);
}

bool RemoteDesktopKeyboard::send(int linuxKeycode, bool down, QString& error) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                     kInterface, QStringLiteral("NotifyKeyboardKeycode"));
  // The arguments are the session path, empty options, the key code and a state of 1 for pressed
  // or 0 for released.
  call.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap(), linuxKeycode,
                     uint(down ? 1 : 0)});
  const QDBusMessage reply =
      QDBusConnection::sessionBus().call(call, QDBus::Block, kQuickTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    error = reply.errorMessage();
    return false;
  }
  return true;
}

}  // namespace murmelo
