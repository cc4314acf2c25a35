#pragma once

#include "platform/keys/BoundTrigger.h"
#include "platform/keys/KeySource.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QDBusObjectPath;
class QDBusServiceWatcher;

namespace murmelo {

// The push-to-talk key as a global shortcut of the desktop's GlobalShortcuts portal: the
// desktop reports its press (Activated) and release (Deactivated) wherever the focus is,
// with no device access. Held keys repeat Activated; only the first counts. The source
// reports the key as the modifier `keycode` going down and up, so the hold and toggle logic
// stays that of every other source.
class GlobalShortcutsKeySource final : public QObject, public KeySource {
  Q_OBJECT
 public:
  // `trigger` in the portal's notation ("ALT", "LOGO+SPACE"); `keycode` gives the key that
  // the press is reported as, read at each press so a change of key applies at once.
  GlobalShortcutsKeySource(std::function<int64_t()> keycode, QString trigger);
  ~GlobalShortcutsKeySource() override;

  bool start(Handler handler) override;
  QString name() const override {
    return QStringLiteral("GlobalShortcuts portal (%1)").arg(boundTrigger_);
  }
  QString lastError() const override { return error_; }
  void setLostHandler(LostHandler handler) override { lost_ = std::move(handler); }

  // The trigger the desktop bound, as it describes it ("Alt"), once started.
  QString boundTrigger() const override { return boundTrigger_; }
  bool bindsKey() const override { return true; }

 private slots:
  void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);
  void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
  void onPortalGone();

 private:
  bool createSession();
  bool ensureBound();
  void closeSession();

  BoundTrigger key_;
  QString trigger_;
  QString session_;
  QString boundTrigger_;
  QString error_;
  LostHandler lost_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

// The portal trigger for a modifier key: desktops bind no modifier alone, nor tell left from
// right.
QString portalTriggerFor(int64_t keycode);

}  // namespace murmelo
