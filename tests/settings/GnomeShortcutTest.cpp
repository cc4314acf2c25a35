// The hotkey tab's GNOME shortcut button in a headless GNOME session (mutter, GNOME's
// settings in a keyfile): the click writes the custom shortcut GNOME runs, or says why not.
#include "onboarding/views/HotkeyStep.h"
#include "platform/gnome/GnomeDictateShortcut.h"
#include "ui/CapsuleButton.h"
#include "hotkey/views/DesktopTriggerPanel.h"
#include "SettingsFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

const QString kWmKeys = QStringLiteral("org.gnome.desktop.wm.keybindings");
const QString kMediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kCustom =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");

QString gsettings(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("gsettings"), args);
  process.waitForFinished(10000);
  EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString();
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class GnomeShortcutButton : public test::SettingsFixture {
 protected:
  void SetUp() override {
    keyBinding = DesktopKeyBinding::forThisSession();
    if (keyBinding.binder != DesktopTrigger::Binder::gnomeShortcut) {
      GTEST_SKIP() << "this session sees the key itself (readable keyboards?)";
    }
  }

  DesktopTriggerPanel& panel() {
    auto* found = open("hotkey").findChild<DesktopTriggerPanel*>();
    if (!found) throw std::runtime_error("no desktop trigger panel");
    return *found;
  }
};

TEST_F(GnomeShortcutButton, AddsTheShortcutUnlessAnotherHasTheChord) {
  // A shortcut of the user's own, which must outlive ours being added.
  const QString terminal = QStringLiteral(
      "/org/gnome/settings-daemon/plugins/media-keys/"
      "custom-keybindings/custom0/");
  gsettings({"set", kCustom + ':' + terminal, "binding", "<Super>t"});
  gsettings({"set", kCustom + ':' + terminal, "command", "gnome-terminal"});
  gsettings({"set", kMediaKeys, "custom-keybindings", "['" + terminal + "']"});
  // The chord offered for Left Alt, taken by GNOME's own input-source switch.
  gsettings({"set", kWmKeys, "switch-input-source", "['<Primary><Alt>Space']"});

  ASSERT_TRUE(panel().isVisibleTo(view.get()));
  EXPECT_EQ(panel().line(), QStringLiteral("No GNOME shortcut starts dictation yet."));
  CapsuleButton& add = panel().addButton();
  ASSERT_TRUE(add.isVisibleTo(view.get()));
  EXPECT_EQ(add.text(), QStringLiteral("Add Ctrl+Alt+Space"));

  // GNOME's settings refusing the write (their file cannot be written, even by root).
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  const QString refusing = path("refusing");
  QDir().mkpath(refusing + "/glib-2.0/settings/keyfile");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(refusing));
  QTest::mouseClick(&add, Qt::LeftButton);
  qputenv("XDG_CONFIG_HOME", config);
  EXPECT_TRUE(
      panel().error().contains(QStringLiteral("could not be written (The key is not "
                                              "writable)")))
      << panel().error().toStdString();
  EXPECT_TRUE(add.isVisibleTo(view.get()));

  QTest::mouseClick(&add, Qt::LeftButton);
  EXPECT_TRUE(panel().error().contains(QStringLiteral("“Switch input source”")))
      << panel().error().toStdString();
  EXPECT_FALSE(GnomeDictateShortcut::bound());
  EXPECT_TRUE(add.isVisibleTo(view.get()));

  gsettings({"reset", kWmKeys, "switch-input-source"});
  QTest::mouseClick(&add, Qt::LeftButton);
  EXPECT_EQ(panel().error(), QString());
  EXPECT_EQ(panel().line(),
            QStringLiteral("Press Ctrl+Alt+Space to start dictating, again to stop."));
  EXPECT_FALSE(add.isVisibleTo(view.get()));
  EXPECT_EQ(GnomeDictateShortcut::bound(), QStringLiteral("<Control><Alt>space"));
  const QString listed = gsettings({"get", kMediaKeys, "custom-keybindings"});
  EXPECT_TRUE(listed.contains(terminal)) << listed.toStdString();

  // The walkthrough's key page reads the same shortcut back from GNOME.
  HotkeyStep page(prefs, DesktopKeyBinding::forThisSession());
  EXPECT_EQ(page.desktopTrigger().line(),
            QStringLiteral("Press Ctrl+Alt+Space to start dictating, again to stop."));
  EXPECT_FALSE(page.desktopTrigger().addButton().isVisibleTo(&page));
}

}  // namespace
}  // namespace murmelo
