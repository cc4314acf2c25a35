/*
 * Checks two window-class lookups against expectations: desktopEntryName, which searches
 * desktop-entry files in a list of directories, and isTerminalWindowClass. The tests build
 * throwaway application directories in temporary folders, so no real entry on the machine is read.
 */
#include "platform/clipboard/FrontApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Parent directories are created first. A failed open ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

TEST(FrontApplication, NamesComeFromDesktopEntries) {
  QTemporaryDir home;
  QTemporaryDir system;
  writeFile(home.filePath("applications/org.example.Editor.desktop"),
            "[Desktop Entry]\nName[de]=Editor\nName=Text Editor\n");
  writeFile(system.filePath("applications/org.example.Editor.desktop"),
            "[Desktop Entry]\nName=Shadowed\n");
  writeFile(system.filePath("applications/vendor-browser.desktop"),
            "[Desktop Entry]\nName=Web Browser\nStartupWMClass=Browsy\n"
            "[Desktop Action new]\nName=New Window\n");
  writeFile(system.filePath("applications/gimp.desktop"), "[Desktop Entry]\nName=GIMP\n");
  // The home directory comes first, so its Editor entry is expected to win over the system copy
  // named Shadowed.
  const QStringList dirs{home.path(), system.path()};
  const struct {
    QString windowClass;
    QString name;
  } cases[] = {
      {"org.example.Editor", "Text Editor"},
      {"browsy", "Web Browser"},
      {"Gimp", "GIMP"},
      {"Unknown", ""},
      {"", ""},
  };
  // Shows that lookup ignores case, matches StartupWMClass, and skips Name in action sections.
  for (const auto& c : cases) {
    EXPECT_EQ(desktopEntryName(c.windowClass, dirs), c.name) << c.windowClass.toStdString();
  }
}

TEST(FrontApplication, KnowsTerminalsByWindowClass) {
  for (const char* terminal : {"XTerm", "URxvt", "Alacritty", "foot", "konsole", "Tilix"}) {
    EXPECT_TRUE(isTerminalWindowClass(terminal)) << terminal;
  }
  // terminal-notes shows that merely containing term is not enough.
  for (const char* other : {"firefox", "Gedit", "terminal-notes", ""}) {
    EXPECT_FALSE(isTerminalWindowClass(other)) << other;
  }
}

}  // namespace
}  // namespace murmelo
