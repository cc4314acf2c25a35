/*
 * Makes blocking calls to desktop portal methods that answer later through a Request object's
 * Response signal, and reads a portal interface's version. callPortalRequest adds a token from
 * portalToken to the options and works out the request path from it and the bus's unique name. It
 * subscribes to Response on that path before calling, then blocks on the method call. If the
 * answer has not arrived by then, it runs a local event loop until Response or the timeout. It
 * disconnects on every path out, because the catcher lives on the stack.
 */
#include "platform/portal/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QUuid>

namespace murmelo {
namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives the Response signal of one request.
class ResponseCatcher : public QObject {
  Q_OBJECT
 public:
  // Stays empty until a Response arrives; the caller checks it after the method returns to decide
  // whether to wait at all.
  std::optional<uint> code;
  QVariantMap results;
  // Run only when no Response came during the call; onResponse quits it, and so does the timeout
  // timer.
  QEventLoop loop;

 public slots:
  void onResponse(uint response, const QVariantMap& answer) {
    code = response;
    results = answer;
    loop.quit();
  }
};

// Where the portal will put the request for `token`, known before the call so the answer
// cannot come before we listen for it.
QString requestPath(const QDBusConnection& bus, const QString& token) {
  // The unique name loses its leading colon and has its dots replaced by underscores, so ":1.42"
  // becomes "1_42" and the path ends in "/1_42/<token>".
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Any nonzero code other than 1 is reported as a refusal; callers never see code 0 here.
QString describeResponse(uint code) {
  return code == 1 ? QStringLiteral("the request was cancelled")
                   : QStringLiteral("the desktop refused the request");
}

}  // namespace

QString portalToken(const QString& prefix) {
  // Id128 gives 32 hex digits with no braces or dashes, so the first 12 keep the token to letters,
  // digits and one underscore, for example "murmelo_" followed by 12 hex digits.
  return prefix + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

std::optional<QVariantMap> callPortalRequest(const QString& interface, const QString& method,
                                             QVariantList arguments, QVariantMap options,
                                             int timeoutMs, QString& error) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    error = QStringLiteral("no session bus");
    return std::nullopt;
  }
  const QString token = portalToken(QStringLiteral("murmelo"));
  // The token fixes the request path, which is why options is taken by value and changed here.
  options.insert(QStringLiteral("handle_token"), token);
  ResponseCatcher catcher;
  const QString path = requestPath(bus, token);
  // Subscribing before the call means a Response sent right after the method returns still reaches
  // the catcher.
  bus.connect(QLatin1String(kPortalService), path, kRequestInterface, QStringLiteral("Response"),
              &catcher, SLOT(onResponse(uint, QVariantMap)));
  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService),
                                                     QLatin1String(kPortalPath), interface, method);
  // The options dictionary always goes last, after the caller's arguments.
  arguments << options;
  call.setArguments(arguments);
  // The returned request handle is not read; the path from requestPath is the one listened on.
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // The catcher is destroyed on return, so the connection must not outlive this branch.
    bus.disconnect(QLatin1String(kPortalService), path, kRequestInterface,
                   QStringLiteral("Response"), &catcher, SLOT(onResponse(uint, QVariantMap)));
    error = reply.errorMessage();
    return std::nullopt;
  }
  if (!catcher.code) {
    // The timer starts only now, so the whole wait can last up to about twice timeoutMs: once for
    // the call and once here.
    QTimer::singleShot(timeoutMs, &catcher.loop, &QEventLoop::quit);
    catcher.loop.exec();
  }
  bus.disconnect(QLatin1String(kPortalService), path, kRequestInterface, QStringLiteral("Response"),
                 &catcher, SLOT(onResponse(uint, QVariantMap)));
  if (!catcher.code) {
    error = QStringLiteral("%1 did not answer in time").arg(method);
    return std::nullopt;
  }
  // Only code 0 gives results.
  if (*catcher.code != 0) {
    error = describeResponse(*catcher.code);
    return std::nullopt;
  }
  return catcher.results;
}

uint portalInterfaceVersion(const QString& interface) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 0;
  QDBusMessage get = QDBusMessage::createMethodCall(
      QLatin1String(kPortalService), QLatin1String(kPortalPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get.setArguments({interface, QStringLiteral("version")});
  // A fixed 2 s limit; an invalid reply, such as one for an interface the portal lacks, gives 0
  // below.
  const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 2000);
  if (!reply.isValid()) return 0;
  // A value that is not a number also converts to 0.
  return reply.value().variant().toUInt();
}

}  // namespace murmelo

#include "PortalRequest.moc"
