/*
 * Starts the program as a detached process and, on success, schedules the caller's quit on the
 * event loop.
 */
#include "app/Relaunch.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace murmelo {

bool relaunchProgram(const QString& program, std::function<void()> quit) {
  QProcess process;
  process.setProgram(program);
  // The started process is not owned by this QProcess, so it survives the object going out of
  // scope.
  if (!process.startDetached()) {
    const QString reason = process.errorString();
    log(QStringLiteral("relaunch failed"),
        program + QStringLiteral(" did not start") +
            (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) +
            QStringLiteral("; Murmelo keeps running"));
    return false;
  }
  // The quit runs only once the event loop turns, after the delay.
  QTimer::singleShot(kRelaunchQuitDelay, QCoreApplication::instance(), std::move(quit));
  return true;
}

}  // namespace murmelo
