#include "platform/gnome/GnomeDictateShortcut.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace murmelo {
namespace {

const QString kSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kEntrySchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString kBase =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
constexpr int kTimeoutMs = 3000;

// Runs gsettings; its output without the line end, or nothing when it failed.
std::optional<QString> gsettings(const QStringList& args) {
  if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return std::nullopt;
  QProcess process;
  process.start(QStringLiteral("gsettings"), args);
  if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    return std::nullopt;
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The strings of a GVariant string array as gsettings prints it: ['a', 'b'] or @as [].
QStringList parseStringArray(const QString& printed) {
  QStringList items;
  static const QRegularExpression item(QStringLiteral("'([^']*)'"));
  for (auto it = item.globalMatch(printed); it.hasNext();) items << it.next().captured(1);
  return items;
}

// A single-quoted GVariant string; the values written here hold no quote.
QString quoted(const QString& text) {
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

std::optional<QString> entryKey(const QString& path, const QString& key) {
  auto value = gsettings({QStringLiteral("get"), kEntrySchema + QLatin1Char(':') + path, key});
  if (!value) return std::nullopt;
  return parseStringArray(*value).value(0);
}

QStringList entries() {
  const auto listed =
      gsettings({QStringLiteral("get"), kSchema, QStringLiteral("custom-keybindings")});
  return listed ? parseStringArray(*listed) : QStringList();
}

}  // namespace

std::optional<QString> GnomeDictateShortcut::bound() {
  for (const QString& path : entries()) {
    if (entryKey(path, QStringLiteral("command")).value_or(QString()).endsWith(command())) {
      const QString binding = entryKey(path, QStringLiteral("binding")).value_or(QString());
      if (!binding.isEmpty()) return binding;
    }
  }
  return std::nullopt;
}

bool GnomeDictateShortcut::add(const QString& binding, QString& error) {
  QStringList paths = entries();
  QString path;
  for (int i = 0; path.isEmpty() || paths.contains(path); ++i) {
    path = kBase + QStringLiteral("murmelo%1/").arg(i == 0 ? QString() : QString::number(i));
  }
  const QString entry = kEntrySchema + QLatin1Char(':') + path;
  const bool written =
      gsettings(
          {QStringLiteral("set"), entry, QStringLiteral("name"), quoted("Murmelo dictation")}) &&
      gsettings({QStringLiteral("set"), entry, QStringLiteral("command"), quoted(command())}) &&
      gsettings({QStringLiteral("set"), entry, QStringLiteral("binding"), quoted(binding)});
  paths << path;
  QStringList items;
  for (const QString& p : paths) items << quoted(p);
  if (!written ||
      !gsettings({QStringLiteral("set"), kSchema, QStringLiteral("custom-keybindings"),
                  QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']')})) {
    error = QStringLiteral("GNOME's keyboard settings could not be written (gsettings failed)");
    return false;
  }
  return true;
}

}  // namespace murmelo
