/*
 * Manages an XDG autostart entry for the program. The entry is murmelo.desktop in the given
 * directory, or in autostart under the user's config location. status reads it back: a missing
 * file means not registered, Hidden=true or X-GNOME-Autostart-enabled=false means it was switched
 * off elsewhere, and anything else counts as enabled. setEnabled writes the entry atomically or
 * deletes it, logging failures, and execArgument quotes the executable path for the Exec key.
 */
#include "platform/autostart/LaunchAtLogin.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace murmelo {
namespace {

// The value of `key` in the [Desktop Entry] group, or an empty string.
QString entryValue(const QByteArray& contents, const QString& key) {
  bool inEntry = false;
  // A group header switches whether later keys count, so a key in another group is ignored;
  // "Hidden = true" under [Desktop Entry] yields "true".
  for (const QByteArray& raw : contents.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith('[')) {
      inEntry = line == QLatin1String("[Desktop Entry]");
    } else if (inEntry && line.section('=', 0, 0).trimmed() == key) {
      // Taking every section from 1 on keeps any '=' inside the value.
      return line.section('=', 1).trimmed();
    }
  }
  return {};
}

}  // namespace

LaunchAtLogin::LaunchAtLogin(QString autostartDirectory, QString executable)
    : directory_(std::move(autostartDirectory)), executable_(std::move(executable)) {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/autostart");
  }
  if (executable_.isEmpty()) executable_ = QCoreApplication::applicationFilePath();
}

QString LaunchAtLogin::entryPath() const {
  return directory_ + QStringLiteral("/murmelo.desktop");
}

LaunchAtLogin::Status LaunchAtLogin::status() const {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
  const QByteArray contents = file.readAll();
  if (entryValue(contents, QStringLiteral("Hidden")) == QLatin1String("true") ||
      entryValue(contents, QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false")) {
    return Status::requiresApproval;
  }
  return Status::enabled;
}

void LaunchAtLogin::setEnabled(bool enabled) {
  const Status current = status();
  // Does nothing when already in the wanted state; requiresApproval counts as not enabled, so
  // enabling rewrites the entry without Hidden and with autostart enabled.
  if (enabled == (current == Status::enabled)) return;
  QString error;
  if (enabled) {
    if (writeEntry(error)) return;
  } else {
    QFile file(entryPath());
    if (file.remove()) return;
    error = file.errorString();
  }
  log("LaunchAtLogin toggle failed", error.toStdString());
}

bool LaunchAtLogin::writeEntry(QString& error) const {
  if (!QDir().mkpath(directory_)) {
    error = QStringLiteral("cannot create ") + directory_;
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed write
  // leaves the old entry in place.
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Murmelo\n"
                            "Comment=Push-to-talk dictation\n"
                            "Exec=%1\n"
                            "Icon=app.murmelo.Murmelo\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(execArgument(executable_));
  file.write(entry.toUtf8());
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

// A path may hold spaces, quotes, '$' or '%'; quoted and escaped it stays one argument and
// can never become a second command or a field code.
QString LaunchAtLogin::execArgument(const QString& program) {
  QString quoted = QStringLiteral("\"");
  for (QChar c : program) {
    // Inside double quotes these four characters are escaped with a backslash.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Doubling '%' keeps field codes such as %f from being expanded.
  quoted.replace('%', QStringLiteral("%%"));
  // The Exec value is itself a string value, whose own escapes apply first.
  QString value;
  // The backslashes added above are doubled again; /opt/a$b becomes "/opt/a\$b" and then
  // "/opt/a\\$b".
  for (QChar c : quoted) {
    if (c == '\\')
      value += QStringLiteral("\\\\");
    else if (c == '\n')
      value += QStringLiteral("\\n");
    else if (c == '\t')
      value += QStringLiteral("\\t");
    else if (c == '\r')
      value += QStringLiteral("\\r");
    else
      value += c;
  }
  return value;
}

}  // namespace murmelo
