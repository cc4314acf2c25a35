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

// Runs gsettings; its output without the line end, or nothing when it failed, with `why`
// (when given) set to gsettings' own last word on it ("The key is not writable").
std::optional<QString> gsettings(const QStringList& args, QString* why = nullptr) {
  auto fail = [why](const QString& reason) -> std::optional<QString> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
    return fail(QStringLiteral("gsettings is not installed"));
  }
  QProcess process;
  process.start(QStringLiteral("gsettings"), args);
  if (!process.waitForFinished(kTimeoutMs)) return fail(QStringLiteral("gsettings did not answer"));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    const QStringList said = QString::fromUtf8(process.readAllStandardError())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return fail(said.isEmpty() ? QStringLiteral("gsettings failed") : said.last().trimmed());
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

// The custom shortcut entry running our command, or empty.
QString ownEntry(const QStringList& paths) {
  for (const QString& path : paths) {
    if (entryKey(path, QStringLiteral("command"))
            .value_or(QString())
            .endsWith(GnomeDictateShortcut::command())) {
      return path;
    }
  }
  return {};
}

// An accelerator reduced to what GNOME matches: its modifiers, whatever their spelling and
// order, and its key, whatever its case ("<Primary><Alt>Space" is "<Alt><Control>space").
QString normalised(const QString& accelerator) {
  static const QRegularExpression modifier(QStringLiteral("<([^>]+)>"));
  QStringList modifiers;
  for (auto it = modifier.globalMatch(accelerator); it.hasNext();) {
    QString name = it.next().captured(1).toLower();
    if (name == QLatin1String("primary") || name == QLatin1String("ctrl") ||
        name == QLatin1String("ctl")) {
      name = QStringLiteral("control");
    } else if (name == QLatin1String("mod1")) {
      name = QStringLiteral("alt");
    } else if (name == QLatin1String("mod4")) {
      name = QStringLiteral("super");
    }
    if (!modifiers.contains(name)) modifiers << name;
  }
  modifiers.sort();
  return modifiers.join(QString()) + QLatin1Char('|') +
         QString(accelerator).remove(modifier).trimmed().toLower();
}

// The keyboard shortcuts of GNOME's window manager, shell and settings daemon.
const QStringList kKeybindingSchemas = {
    QStringLiteral("org.gnome.desktop.wm.keybindings"),
    QStringLiteral("org.gnome.shell.keybindings"),
    QStringLiteral("org.gnome.mutter.keybindings"),
    QStringLiteral("org.gnome.mutter.wayland.keybindings"),
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
};

// "switch-input-source" as GNOME's Settings names it, near enough: "Switch input source".
QString readable(const QString& key) {
  QString name = QString(key).replace(QLatin1Char('-'), QLatin1Char(' '));
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

std::optional<QString> builtInHolder(const QString& wanted) {
  for (const QString& schema : kKeybindingSchemas) {
    const auto listing = gsettings({QStringLiteral("list-recursively"), schema});
    if (!listing) continue;  // a schema this GNOME does not have
    for (const QString& line : listing->split(QLatin1Char('\n'))) {
      // "org.gnome.desktop.wm.keybindings switch-input-source ['<Super>space', 'XF86Keyboard']"
      const QStringList fields = line.split(QLatin1Char(' '));
      if (fields.size() < 3) continue;
      for (const QString& accelerator : parseStringArray(line.section(QLatin1Char(' '), 2))) {
        if (normalised(accelerator) == wanted) return readable(fields[1]);
      }
    }
  }
  return std::nullopt;
}

std::optional<QString> customHolder(const QStringList& paths, const QString& own,
                                    const QString& wanted) {
  for (const QString& path : paths) {
    if (path == own) continue;
    if (normalised(entryKey(path, QStringLiteral("binding")).value_or(QString())) == wanted) {
      return entryKey(path, QStringLiteral("name")).value_or(path);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> GnomeDictateShortcut::bound() {
  const QString path = ownEntry(entries());
  if (path.isEmpty()) return std::nullopt;
  const QString binding = entryKey(path, QStringLiteral("binding")).value_or(QString());
  if (binding.isEmpty()) return std::nullopt;
  return binding;
}

std::optional<QString> GnomeDictateShortcut::holder(const QString& binding) {
  const QStringList paths = entries();
  const QString wanted = normalised(binding);
  if (auto custom = customHolder(paths, ownEntry(paths), wanted)) return custom;
  return builtInHolder(wanted);
}

bool GnomeDictateShortcut::add(const QString& binding, QString& error) {
  // GNOME gives a chord to one shortcut only: bound twice, ours would never run.
  if (auto taken = holder(binding)) {
    error = QStringLiteral(
                "it is GNOME's shortcut for “%1” already; free it in GNOME's "
                "keyboard settings first")
                .arg(*taken);
    return false;
  }
  QStringList paths = entries();
  // Ours, when it is there already, takes the new binding rather than a second entry.
  QString path = ownEntry(paths);
  for (int i = 0; path.isEmpty(); ++i) {
    const QString free =
        kBase + QStringLiteral("murmelo%1/").arg(i == 0 ? QString() : QString::number(i));
    if (!paths.contains(free)) path = free;
  }
  const QString entry = kEntrySchema + QLatin1Char(':') + path;
  QString why;
  auto set = [&why](const QString& schema, const QString& key, const QString& value) {
    return gsettings({QStringLiteral("set"), schema, key, value}, &why).has_value();
  };
  if (!paths.contains(path)) paths << path;
  QStringList items;
  for (const QString& p : paths) items << quoted(p);
  if (!set(entry, QStringLiteral("name"), quoted(QStringLiteral("Murmelo dictation"))) ||
      !set(entry, QStringLiteral("command"), quoted(command())) ||
      !set(entry, QStringLiteral("binding"), quoted(binding)) ||
      !set(kSchema, QStringLiteral("custom-keybindings"),
           QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'))) {
    error = QStringLiteral("GNOME's keyboard settings could not be written (%1)").arg(why);
    return false;
  }
  return true;
}

}  // namespace murmelo
