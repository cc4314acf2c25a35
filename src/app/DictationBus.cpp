/*
 * Puts the dictation controller on the session bus. The name is claimed first and the object
 * published after, which exports only the scriptable slots and signals. Incoming Start, Stop,
 * Toggle and Cancel calls go straight to the controller, and Start starts a timer so that Stop can
 * report how long the dictation was held. Each change of the controller's live line goes back out
 * as a bus signal. callRunningInstance is the client side, used by another process to reach the
 * instance that holds the name.
 */
#include "app/DictationBus.h"

#include "dictation/DictationController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QScopedValueRollback>
#include <limits>

namespace murmelo {

DictationBus::DictationBus(DictationController& dictation, std::function<void()> showSettings,
                           QObject* parent)
    : QObject(parent), dictation_(dictation), showSettings_(std::move(showSettings)) {
  // The settled and tentative words and the audio seconds are read when the change arrives, so the
  // signal carries the state after each change.
  connect(&dictation_, &DictationController::liveLineChanged, this, [this] {
    const LiveTranscript::Line& line = dictation_.liveLine();
    emit LiveLineChanged(line.settled, line.tentative, dictation_.liveAudioSeconds());
  });
}

QStringList DictationBus::LiveLine() const {
  const LiveTranscript::Line& line = dictation_.liveLine();
  return {line.settled, line.tentative};
}

DictationBus::Claim DictationBus::claimServiceName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // A process with no session bus gets its own answer, so the caller can tell it apart from a name
  // that another instance holds.
  if (!bus.isConnected()) return Claim::noBus;
  return bus.registerService(QLatin1String(serviceName)) ? Claim::claimed : Claim::heldByAnother;
}

bool DictationBus::publish() {
  return QDBusConnection::sessionBus().registerObject(
      QLatin1String(objectPath), this,
      QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
}

std::optional<QString> DictationBus::callRunningInstance(const QString& method,
                                                         const QVariantList& arguments) {
  const QString notRunning = QStringLiteral("Murmelo is not running");
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Checking the name's owner first turns a missing instance into the plain "not running" message
  // rather than a bus error.
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QLatin1String(serviceName))) {
    return notRunning;
  }
  const QString service = QString::fromLatin1(serviceName);
  QDBusInterface instance(service, QString::fromLatin1(objectPath), service, bus);
  // Blocks until the running instance replies.
  const QDBusMessage reply = instance.callWithArgumentList(QDBus::Block, method, arguments);
  // Only error replies are reported; nullopt means success, and any return value of the call is
  // dropped.
  if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage();
  return std::nullopt;
}

void DictationBus::ShowSettings() {
  if (showSettings_) showSettings_();
}

void DictationBus::Start() {
  // A Start while recording changes nothing, so heldSince_ keeps the time of the first Start.
  if (dictation_.isRecording()) return;
  heldSince_.emplace();
  heldSince_->start();
  dictation_.handleKeyDown();
}

void DictationBus::Stop() {
  // A dictation started by the key counts as held long enough.
  const double held =
      heldSince_ ? double(heldSince_->nsecsElapsed()) / 1e9 : std::numeric_limits<double>::max();
  // Clearing the timer means a second Stop also reports the largest double.
  heldSince_.reset();
  dictation_.handleKeyUp(held);
}

void DictationBus::Toggle() {
  if (dictation_.isRecording()) {
    Stop();
  } else {
    Start();
  }
}

void DictationBus::Start(const QString& activationToken) {
  // The token is set only for the length of the Start and is then restored, so activationToken()
  // is empty outside a call that carries one.
  const QScopedValueRollback<QString> scope(activationToken_, activationToken);
  Start();
}

void DictationBus::Toggle(const QString& activationToken) {
  const QScopedValueRollback<QString> scope(activationToken_, activationToken);
  Toggle();
}

void DictationBus::Cancel() {
  // Dropping the timer means a later Stop counts the dictation as held long enough.
  heldSince_.reset();
  dictation_.cancelRecording();
}

}  // namespace murmelo
