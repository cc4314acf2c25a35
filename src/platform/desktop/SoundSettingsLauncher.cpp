/*
 * Finds a program that opens sound settings. candidates turns the desktop names into commands in
 * the order the session lists them, then appends common mixers and settings tools as fallbacks.
 * open starts the first one found on PATH, detached. Each command is a program followed by its
 * arguments.
 */
#include "platform/desktop/SoundSettingsLauncher.h"

#include "platform/desktop/DesktopName.h"

#include <QProcess>
#include <QStandardPaths>

namespace murmelo {
namespace {

const QStringList gnome{QStringLiteral("gnome-control-center"), QStringLiteral("sound")};
const QStringList kde{QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")};
const QStringList kdeModule{QStringLiteral("kcmshell6"), QStringLiteral("kcm_pulseaudio")};
const QStringList cinnamon{QStringLiteral("cinnamon-settings"), QStringLiteral("sound")};
const QStringList mate{QStringLiteral("mate-volume-control")};
const QStringList mixer{QStringLiteral("pavucontrol")};
const QStringList mixerQt{QStringLiteral("pavucontrol-qt")};

}  // namespace

QList<QStringList> SoundSettingsLauncher::candidates(const QString& currentDesktop) {
  // Upper-casing makes the match case-insensitive. For example, "ubuntu:GNOME" gives UBUNTU, which
  // matches nothing, then GNOME, which adds gnome-control-center sound.
  const QStringList desktops = DesktopName(currentDesktop.toUpper()).list();
  QList<QStringList> commands;
  for (const QString& desktop : desktops) {
    if (desktop == QLatin1String("GNOME") || desktop == QLatin1String("UNITY") ||
        desktop == QLatin1String("BUDGIE")) {
      commands << gnome;
    } else if (desktop == QLatin1String("KDE")) {
      commands << kde << kdeModule;
    } else if (desktop == QLatin1String("X-CINNAMON") || desktop == QLatin1String("CINNAMON")) {
      commands << cinnamon;
    } else if (desktop == QLatin1String("MATE")) {
      commands << mate;
    } else if (desktop == QLatin1String("LXQT")) {
      commands << mixerQt;
    }
  }
  // Fallbacks come last and are skipped when already listed, so a KDE session does not repeat
  // systemsettings. kdeModule is never added as a fallback.
  for (const QStringList& common : {mixer, mixerQt, gnome, kde}) {
    if (!commands.contains(common)) commands << common;
  }
  return commands;
}

bool SoundSettingsLauncher::open(const QString& currentDesktop) {
  for (const QStringList& command : candidates(currentDesktop)) {
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty()) continue;
    // A program that is on PATH but fails to start falls through to the next candidate. The result
    // is false only when none starts.
    if (QProcess::startDetached(program, command.mid(1))) return true;
  }
  return false;
}

}  // namespace murmelo
