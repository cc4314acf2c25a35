#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace murmelo {

class DictationController;

// The running program on the session bus: `murmelo dictate ...` (a compositor shortcut on
// Wayland) drives dictation through it, and a second launch asks it to show its settings.
class DictationBus : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "app.murmelo.Murmelo")
 public:
  static constexpr char serviceName[] = "app.murmelo.Murmelo";
  static constexpr char objectPath[] = "/app/murmelo/Murmelo";

  enum class Claim { claimed, heldByAnother, noBus };

  DictationBus(DictationController& dictation, std::function<void()> showSettings,
               QObject* parent = nullptr);

  // Takes the service name for this process, unless another instance holds it.
  static Claim claimServiceName();
  // Publishes this object under the claimed name.
  bool publish();

  // Calls `method` on the running instance with `arguments`. Returns the bus's error
  // message, if any; "Murmelo is not running" when no instance holds the name.
  static std::optional<QString> callRunningInstance(const QString& method,
                                                    const QVariantList& arguments = {});

  // The launcher's activation token (or X11 startup id) of the call being handled, so a
  // window that call brings up may take the focus on the user's behalf; empty otherwise.
  const QString& activationToken() const { return activationToken_; }

 public slots:
  Q_SCRIPTABLE void ShowSettings();
  Q_SCRIPTABLE void Start();
  Q_SCRIPTABLE void Stop();
  Q_SCRIPTABLE void Toggle();
  // As above, on behalf of the launcher's activation token or startup id.
  Q_SCRIPTABLE void Start(const QString& activationToken);
  Q_SCRIPTABLE void Toggle(const QString& activationToken);
  Q_SCRIPTABLE void Cancel();
  // The words shown while the key is held: the settled ones, then the tentative ones; both
  // empty when nothing is shown.
  Q_SCRIPTABLE QStringList LiveLine() const;

 signals:
  // Each change of the words shown, as LiveLine gives them, with the audio they cover.
  Q_SCRIPTABLE void LiveLineChanged(const QString& settled, const QString& tentative,
                                    double audioSeconds);

 private:
  DictationController& dictation_;
  std::function<void()> showSettings_;
  std::optional<QElapsedTimer> heldSince_;  // when Start began the running dictation
  QString activationToken_;
};

}  // namespace murmelo
