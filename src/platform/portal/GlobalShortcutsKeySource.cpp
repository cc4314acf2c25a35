#include "platform/portal/GlobalShortcutsKeySource.h"

#include "platform/portal/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

namespace murmelo {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kShortcutId = QStringLiteral("push-to-talk");
constexpr int kTimeoutMs = 5000;

// One shortcut as the portal takes and gives it: (id, {description, preferred_trigger...}).
struct Shortcut {
  QString id;
  QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& s) {
  out.beginStructure();
  out << s.id << s.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& s) {
  in.beginStructure();
  in >> s.id >> s.properties;
  in.endStructure();
  return in;
}

}  // namespace
}  // namespace murmelo

Q_DECLARE_METATYPE(murmelo::Shortcut)
Q_DECLARE_METATYPE(murmelo::Shortcuts)

namespace murmelo {
namespace {

Shortcuts ourShortcut(const QString& trigger) {
  return {{kShortcutId,
           {{QStringLiteral("description"), QStringLiteral("Hold to dictate")},
            {QStringLiteral("preferred_trigger"), trigger}}}};
}

// The trigger the desktop reports for our shortcut among `value` (an a(sa{sv})), or nothing
// when it is not there.
std::optional<QString> triggerIn(const QVariant& value) {
  const auto argument = value.value<QDBusArgument>();
  Shortcuts shortcuts;
  argument >> shortcuts;
  for (const Shortcut& s : shortcuts) {
    // Listed with no trigger: the desktop could not bind what it was offered.
    const QString trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
    if (s.id == kShortcutId && !trigger.isEmpty()) return trigger;
  }
  return std::nullopt;
}

}  // namespace

QString portalTriggerFor(int64_t keycode) {
  // A modifier alone is no shortcut to the desktop (Plasma answers "unknown key"): the
  // nearest that binds is the modifier with Space, and Control for Alt, since Alt+Space
  // opens KRunner.
  switch (keycode) {
    case keycode::leftSuper:
    case keycode::rightSuper:
      return QStringLiteral("LOGO+space");
    default:
      return QStringLiteral("CTRL+ALT+space");
  }
}

GlobalShortcutsKeySource::GlobalShortcutsKeySource(std::function<int64_t()> keycode,
                                                   QString trigger)
    : key_(std::move(keycode)), trigger_(std::move(trigger)) {
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<Shortcuts>();
}

GlobalShortcutsKeySource::~GlobalShortcutsKeySource() {
  closeSession();
}

// The session goes with the source: the next source (another key, a retry) asks for one
// under the same handle, which the portal refuses while this one is open.
void GlobalShortcutsKeySource::closeSession() {
  if (session_.isEmpty()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(
      QLatin1String(kPortalService), session_, QStringLiteral("org.freedesktop.portal.Session"),
      QStringLiteral("Close"));
  QDBusConnection::sessionBus().call(close, QDBus::Block, kTimeoutMs);
  session_.clear();
}

bool GlobalShortcutsKeySource::start(Handler handler) {
  if (!session_.isEmpty()) return true;
  if (portalInterfaceVersion(kInterface) == 0) {
    error_ = QStringLiteral("the desktop portal offers no GlobalShortcuts");
    return false;
  }
  if (!createSession()) return false;
  if (!ensureBound()) {
    // Left open, the session would keep every later attempt from getting one.
    closeSession();
    return false;
  }
  key_.setHandler(std::move(handler));
  QDBusConnection bus = QDBusConnection::sessionBus();
  for (const char* signal : {"Activated", "Deactivated"}) {
    const bool activated = qstrcmp(signal, "Activated") == 0;
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), kInterface,
                QLatin1String(signal), this,
                activated ? SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap))
                          : SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  }
  watcher_ = std::make_unique<QDBusServiceWatcher>(QLatin1String(kPortalService), bus,
                                                   QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
          &GlobalShortcutsKeySource::onPortalGone);
  return true;
}

bool GlobalShortcutsKeySource::createSession() {
  // The shortcut goes along with the session too: Plasma 5.27 registers what CreateSession
  // carries and answers BindShortcuts by opening System Settings instead.
  // One token for the program's life: Plasma's backend names the shortcut's component after
  // it and, once the portal restarts, still announces the key under the old session's
  // handle, which this token makes the new session's handle too.
  QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("murmelo_key")},
                      {QStringLiteral("shortcuts"), QVariant::fromValue(ourShortcut(trigger_))}};
  const auto created = callPortalRequest(kInterface, QStringLiteral("CreateSession"), {}, options,
                                         kTimeoutMs, error_);
  if (!created) return false;
  session_ = created->value(QStringLiteral("session_handle")).toString();
  return !session_.isEmpty();
}

bool GlobalShortcutsKeySource::ensureBound() {
  const QDBusObjectPath path(session_);
  const auto listed = callPortalRequest(kInterface, QStringLiteral("ListShortcuts"),
                                        {QVariant::fromValue(path)}, {}, kTimeoutMs, error_);
  if (listed) {
    if (auto trigger = triggerIn(listed->value(QStringLiteral("shortcuts")))) {
      boundTrigger_ = *trigger;
      return true;
    }
  }
  const auto bound = callPortalRequest(
      kInterface, QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(path), QVariant::fromValue(ourShortcut(trigger_)), QString()}, {},
      kTimeoutMs, error_);
  if (!bound) return false;
  if (auto trigger = triggerIn(bound->value(QStringLiteral("shortcuts")))) {
    boundTrigger_ = *trigger;
    return true;
  }
  error_ = QStringLiteral("the desktop did not bind the shortcut");
  return false;
}

void GlobalShortcutsKeySource::onActivated(const QDBusObjectPath& session, const QString& id,
                                           qulonglong, const QVariantMap&) {
  // A held key repeats Activated; the first is the press.
  if (session.path() != session_ || id != kShortcutId) return;
  key_.press();
}

void GlobalShortcutsKeySource::onDeactivated(const QDBusObjectPath& session, const QString& id,
                                             qulonglong, const QVariantMap&) {
  if (session.path() != session_ || id != kShortcutId) return;
  key_.release();
}

void GlobalShortcutsKeySource::onPortalGone() {
  // A recording must not outlive the key's only witness.
  error_ = QStringLiteral("the desktop portal went away");
  session_.clear();
  key_.release();
  if (lost_) lost_(error_);
}

}  // namespace murmelo
