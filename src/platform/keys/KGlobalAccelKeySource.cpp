#include "platform/keys/KGlobalAccelKeySource.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace murmelo {
namespace {

const QString kService = QStringLiteral("org.kde.kglobalaccel");
const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString kComponent = QStringLiteral("murmelo");
const QString kAction = QStringLiteral("push-to-talk");
constexpr int kTimeoutMs = 5000;

// Qt's key codes (qnamespace.h), which the service's integer interface takes.
constexpr int kQtKeySpace = 0x20;
constexpr int kQtMeta = 0x10000000;
constexpr int kQtControl = 0x04000000;
constexpr int kQtAlt = 0x08000000;

// The service's setShortcut flags (kglobalaccel's SetShortcutFlag).
constexpr uint kSetPresent = 2;     // the action exists now and may trigger
constexpr uint kNoAutoloading = 4;  // the keys given, not those saved in the user's settings

// (component, action, component's friendly name, action's friendly name)
QStringList actionId() {
  return {kComponent, kAction, QStringLiteral("Murmelo"), QStringLiteral("Hold to dictate")};
}

QDBusMessage call(const QString& method, const QVariantList& args) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message.setArguments(args);
  return QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
}

}  // namespace

KdeShortcut kdeShortcutFor(int64_t keycode) {
  switch (keycode) {
    case keycode::leftSuper:
    case keycode::rightSuper:
      return {kQtMeta | kQtKeySpace, QStringLiteral("Meta+Space")};
    default:
      return {kQtControl | kQtAlt | kQtKeySpace, QStringLiteral("Ctrl+Alt+Space")};
  }
}

KGlobalAccelKeySource::KGlobalAccelKeySource(std::function<int64_t()> keycode, int shortcut,
                                             QString text)
    : key_(std::move(keycode)), shortcut_(shortcut), text_(std::move(text)) {}

// The action stays registered with no key being present: the service then stops reporting
// it, and a source for another key binds that one afresh.
KGlobalAccelKeySource::~KGlobalAccelKeySource() {
  if (!started_) return;
  QDBusMessage message =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("setInactive"));
  message.setArguments({actionId()});
  QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
}

bool KGlobalAccelKeySource::isAvailable() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(kService).value();
}

bool KGlobalAccelKeySource::start(Handler handler) {
  if (started_) return true;
  if (!isAvailable()) {
    error_ = QStringLiteral("KDE's shortcut service is not on the session bus");
    return false;
  }
  if (!bind() || !listen()) return false;
  key_.setHandler(std::move(handler));
  started_ = true;
  return true;
}

bool KGlobalAccelKeySource::bind() {
  const QDBusMessage registered = call(QStringLiteral("doRegister"), {actionId()});
  if (registered.type() == QDBusMessage::ErrorMessage) {
    error_ = registered.errorMessage();
    return false;
  }
  // First the keys, whatever the user's settings kept for the action from an earlier key;
  // then the action made present, which is when the service starts reporting it.
  for (const uint flags : {kNoAutoloading, kSetPresent}) {
    const QDBusReply<QList<int>> set =
        call(QStringLiteral("setShortcut"),
             {actionId(), QVariant::fromValue(QList<int>{shortcut_}), flags});
    if (!set.isValid()) {
      error_ = set.error().message();
      return false;
    }
    if (!set.value().contains(shortcut_)) {
      // The service gives no key that another action holds already.
      error_ = QStringLiteral("%1 is taken by another global shortcut").arg(text_);
      return false;
    }
  }
  return true;
}

bool KGlobalAccelKeySource::listen() {
  const QDBusReply<QDBusObjectPath> component = call(QStringLiteral("getComponent"), {kComponent});
  if (!component.isValid()) {
    error_ = component.error().message();
    return false;
  }
  componentPath_ = component.value().path();
  QDBusConnection bus = QDBusConnection::sessionBus();
  const bool pressed = bus.connect(kService, componentPath_, kComponentInterface,
                                   QStringLiteral("globalShortcutPressed"), this,
                                   SLOT(onPressed(QString, QString, qlonglong)));
  const bool released = bus.connect(kService, componentPath_, kComponentInterface,
                                    QStringLiteral("globalShortcutReleased"), this,
                                    SLOT(onReleased(QString, QString, qlonglong)));
  if (!pressed || !released) {
    error_ = QStringLiteral("cannot listen to KDE's shortcut service");
    return false;
  }
  watcher_ = std::make_unique<QDBusServiceWatcher>(kService, bus,
                                                   QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
          &KGlobalAccelKeySource::onServiceGone);
  return true;
}

void KGlobalAccelKeySource::onPressed(const QString& component, const QString& action, qlonglong) {
  // A held key repeats the press; the first is the one that counts.
  if (component == kComponent && action == kAction) key_.press();
}

void KGlobalAccelKeySource::onReleased(const QString& component, const QString& action, qlonglong) {
  if (component == kComponent && action == kAction) key_.release();
}

void KGlobalAccelKeySource::onServiceGone() {
  // A recording must not outlive the key's only witness.
  error_ = QStringLiteral("KDE's shortcut service went away");
  started_ = false;
  key_.release();
  if (lost_) lost_(error_);
}

}  // namespace murmelo
