#pragma once

#include "platform/keys/BoundTrigger.h"
#include "platform/keys/KeySource.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace murmelo {

// The push-to-talk key as a global shortcut of KDE's own shortcut service (kglobalaccel,
// which KWin hosts on the session bus): the key is registered as an action of a Murmelo
// component and the service reports its press and release wherever the focus is, with no
// device access and nothing for the user to confirm. Plasma 6's GlobalShortcuts portal opens
// System Settings instead of binding; this service binds at once on Plasma 5.27 and 6. Held
// keys repeat the press; only the first counts.
class KGlobalAccelKeySource final : public QObject, public KeySource {
  Q_OBJECT
 public:
  // `shortcut` as a Qt key code with its modifiers (Ctrl+Alt+Space is
  // Qt::CTRL | Qt::ALT | Qt::Key_Space), `text` as the hotkey tab shows it; `keycode` gives
  // the key the press is reported as, read at each press.
  KGlobalAccelKeySource(std::function<int64_t()> keycode, int shortcut, QString text);
  ~KGlobalAccelKeySource() override;

  bool start(Handler handler) override;
  QString name() const override { return QStringLiteral("KDE global shortcut (%1)").arg(text_); }
  QString lastError() const override { return error_; }
  void setLostHandler(LostHandler handler) override { lost_ = std::move(handler); }
  QString boundTrigger() const override { return started_ ? text_ : QString(); }
  bool bindsKey() const override { return true; }

  // Whether the service is on the session bus.
  static bool isAvailable();

 private slots:
  void onPressed(const QString& component, const QString& action, qlonglong timestamp);
  void onReleased(const QString& component, const QString& action, qlonglong timestamp);
  void onServiceGone();

 private:
  bool bind();
  bool listen();

  BoundTrigger key_;
  int shortcut_;
  QString text_;
  QString componentPath_;
  QString error_;
  bool started_ = false;
  LostHandler lost_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

// The shortcut bound for a modifier key, as a Qt key code with modifiers, and its text: KDE
// binds no modifier alone, so the modifier goes with Space (Control and Alt for Alt, since
// Alt+Space opens KRunner). The same chords as the portal's.
struct KdeShortcut {
  int qtKey;
  QString text;
};
KdeShortcut kdeShortcutFor(int64_t keycode);

}  // namespace murmelo
