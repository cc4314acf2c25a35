/*
 * Tells terminal emulators apart by window class and finds the display name of the application
 * that owns a window class. desktopEntryName walks the directories that xdgDataDirs returns, most
 * important first. It first tries files named after the class, then scans every .desktop file for
 * a matching StartupWMClass. readDesktopEntry parses each candidate file. The terminal set is
 * built once, on first use, and every call shares it.
 */
#include "platform/clipboard/FrontApplication.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

namespace murmelo {
namespace {

// Window classes (and instance names) of terminal emulators, lower-cased.
const QSet<QString>& terminalClasses() {
  // A function-local static, built on the first call. Every entry is lower-case, so
  // isTerminalWindowClass lower-cases its argument before looking it up: "XTerm" becomes "xterm"
  // and matches.
  static const QSet<QString> classes{
      "xterm",
      "uxterm",
      "xterm-256color",
      "urxvt",
      "rxvt",
      "urxvt-unicode",
      "rxvt-unicode",
      "gnome-terminal",
      "gnome-terminal-server",
      "org.gnome.terminal",
      "konsole",
      "org.kde.konsole",
      "xfce4-terminal",
      "tilix",
      "com.gexperts.tilix",
      "terminator",
      "alacritty",
      "kitty",
      "foot",
      "footclient",
      "wezterm",
      "org.wezfurlong.wezterm",
      "st",
      "st-256color",
      "lxterminal",
      "mate-terminal",
      "qterminal",
      "terminology",
      "sakura",
      "guake",
      "yakuake",
      "tilda",
      "deepin-terminal",
      "kgx",
      "org.gnome.console",
      "ptyxis",
      "org.gnome.ptyxis",
      "contour",
      "rio",
      "ghostty",
      "com.mitchellh.ghostty",
      "blackbox",
      "com.raggesilver.blackbox",
      "cool-retro-term",
      "eterm",
      "aterm",
      "mlterm",
      "kterm",
      "roxterm",
      "lilyterm",
      "termite",
      "terminix",
      "hyper",
      "tabby",
      "zutty",
      "wayst",
      "cosmic-term",
      "com.system76.cosmicterm",
      "x-terminal-emulator",
  };
  return classes;
}

// Both fields stay empty when the file cannot be opened or lacks the key, and callers take an
// empty name as no match.
struct DesktopEntry {
  QString name;
  QString startupWMClass;
};

// Reads the unlocalised Name and StartupWMClass of the [Desktop Entry] group.
DesktopEntry readDesktopEntry(const QString& path) {
  DesktopEntry entry;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return entry;
  QTextStream in(&file);
  // Keys count only between the [Desktop Entry] header and the next group header. Reading stops at
  // that next header, so later groups never overwrite the main keys.
  bool inMainGroup = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(u'[')) {
      if (inMainGroup) break;
      inMainGroup = line == u"[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    // The key must be exactly "Name", so localised keys such as "Name[de]" are skipped. A repeated
    // key overwrites the earlier value.
    if (key == u"Name") entry.name = value;
    if (key == u"StartupWMClass") entry.startupWMClass = value;
  }
  return entry;
}

}  // namespace

bool isTerminalWindowClass(const QString& windowClass) {
  return terminalClasses().contains(windowClass.toLower());
}

QStringList xdgDataDirs() {
  QStringList dirs;
  const QString home = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset or empty XDG_DATA_HOME falls back to ~/.local/share, and the home entry is always
  // first in the list.
  dirs << (home.isEmpty() ? QDir::homePath() + "/.local/share" : home);
  QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
  // Empty elements are dropped, so "a::b:" gives just a and b.
  dirs << system.split(u':', Qt::SkipEmptyParts);
  return dirs;
}

QString desktopEntryName(const QString& windowClass, const QStringList& dataDirs) {
  if (windowClass.isEmpty()) return {};
  // A desktop file named after the class is the common case and needs no scan.
  for (const QString& dir : dataDirs) {
    // The class is tried as given and then lower-cased, so "XTerm" is found as XTerm.desktop or
    // xterm.desktop. A file that exists but has an empty Name does not end the search.
    for (const QString& base : {windowClass, windowClass.toLower()}) {
      const QString path = dir + "/applications/" + base + ".desktop";
      if (QFile::exists(path)) {
        const QString name = readDesktopEntry(path).name;
        if (!name.isEmpty()) return name;
      }
    }
  }
  // The fallback scan goes directory by directory in priority order and file by file in name
  // order. The first entry with a non-empty Name and a StartupWMClass equal to the class, ignoring
  // case, wins.
  for (const QString& dir : dataDirs) {
    const QDir applications(dir + "/applications");
    const QStringList files = applications.entryList({"*.desktop"}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
      const DesktopEntry entry = readDesktopEntry(applications.filePath(file));
      if (!entry.name.isEmpty() &&
          entry.startupWMClass.compare(windowClass, Qt::CaseInsensitive) == 0) {
        return entry.name;
      }
    }
  }
  return {};
}

}  // namespace murmelo
