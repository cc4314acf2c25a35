#include "platform/desktop/SoundSettingsLauncher.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(SoundSettingsLauncherTest, TheDesktopsOwnSettingsComeFirst) {
  const std::vector<std::pair<QString, QString>> cases{
      {"GNOME", "gnome-control-center sound"},
      {"ubuntu:GNOME", "gnome-control-center sound"},
      {"KDE", "systemsettings kcm_pulseaudio"},
      {"X-Cinnamon", "cinnamon-settings sound"},
      {"MATE", "mate-volume-control"},
      {"XFCE", "pavucontrol"},
      {"", "pavucontrol"},
  };
  for (const auto& [desktop, first] : cases) {
    const QList<QStringList> commands = SoundSettingsLauncher::candidates(desktop);
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.first().join(' '), first) << desktop.toStdString();
    EXPECT_TRUE(commands.contains(QStringList{"pavucontrol"})) << desktop.toStdString();
  }
}

// Where none of the programs is installed nothing answers, and the caller is told so instead
// of a launcher that starts and then finds nothing.
TEST(SoundSettingsLauncherTest, NothingInstalledIsReported) {
  QTemporaryDir empty;
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", empty.path().toUtf8());
  EXPECT_FALSE(SoundSettingsLauncher::open(QStringLiteral("GNOME")));
  qputenv("PATH", path);
}

}  // namespace
