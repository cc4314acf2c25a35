#include "settings/DesktopTrigger.h"
#include "settings/views/CapsuleButton.h"
#include "settings/views/DesktopTriggerPanel.h"
#include "SettingsFixture.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Binder = DesktopTrigger::Binder;

struct TriggerCase {
  Binder binder;
  const char* key;
  bool toggleMode;
  const char* bound;
  const char* sentence;
  bool asChosen;
  const char* accelerator;
};

TEST(DesktopTrigger, EachDesktopBindsTheNearestTriggerItTakes) {
  const TriggerCase cases[] = {
      {Binder::keyItself, "left-option", false, "", "Hold Left Alt to dictate.", true, ""},
      {Binder::keyItself, "right-command", true, "",
       "Press Right Super to start dictating, again to stop.", true, ""},
      // Portals bind chords only, and neither side of a modifier alone.
      {Binder::kdePortal, "left-option", false, "", "Hold Ctrl+Alt+Space to dictate.", false, ""},
      {Binder::kdePortal, "right-option", true, "",
       "Press Ctrl+Alt+Space to start dictating, again to stop.", false, ""},
      {Binder::kdePortal, "left-command", false, "", "Hold Meta+Space to dictate.", false, ""},
      {Binder::portal, "right-command", false, "", "Hold Super+Space to dictate.", false, ""},
      // The shell extension binds modifiers alone, but for Left Super, the overview's key.
      {Binder::gnomeExtension, "right-option", false, "", "Hold Right Alt to dictate.", true, ""},
      {Binder::gnomeExtension, "right-command", true, "",
       "Press Right Super to start dictating, again to stop.", true, ""},
      {Binder::gnomeExtension, "left-command", false, "", "Hold Ctrl+Super+Space to dictate.",
       false, "<Control><Super>space"},
      // GNOME's shortcut sees no release: it toggles whatever the mode says.
      {Binder::gnomeShortcut, "left-option", false, "<Control><Alt>space",
       "Press Ctrl+Alt+Space to start dictating, again to stop.", false, "<Control><Alt>space"},
      // Nothing bound yet: the chord for the key is only offered.
      {Binder::gnomeShortcut, "left-option", false, "", "No GNOME shortcut starts dictation yet.",
       false, "<Control><Alt>space"},
      {Binder::gnomeShortcut, "right-command", false, "", "No GNOME shortcut starts dictation yet.",
       false, "<Super><Alt>space"},
      // What the user bound in GNOME's settings is the trigger, whatever key was chosen.
      {Binder::gnomeShortcut, "right-option", false, "<Primary><Shift>d",
       "Press Ctrl+Shift+D to start dictating, again to stop.", false, "<Primary><Shift>d"},
      {Binder::none, "left-option", false, "", "No key starts dictation in this session.", false,
       ""},
  };
  for (const TriggerCase& c : cases) {
    const DesktopTrigger t =
        DesktopTrigger::forKey(c.binder, HotkeyManager::optionFor(QString::fromLatin1(c.key)),
                               c.toggleMode, QString::fromLatin1(c.bound));
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(t.sentence(), QString::fromUtf8(c.sentence));
    EXPECT_EQ(t.asChosen, c.asChosen);
    EXPECT_EQ(t.accelerator, QString::fromLatin1(c.accelerator));
    EXPECT_EQ(t.explanation().isEmpty(), c.binder == Binder::keyItself);
  }
}

TEST(DesktopTrigger, TheSessionsKeyPathSaysWhoBindsTheKey) {
  const std::tuple<KeyPath, const char*, Binder> cases[] = {
      {KeyPath::x11Input, "GNOME", Binder::keyItself},
      {KeyPath::evdev, "KDE", Binder::keyItself},
      {KeyPath::globalShortcutsPortal, "KDE", Binder::kdePortal},
      {KeyPath::globalShortcutsPortal, "Hyprland", Binder::portal},
      {KeyPath::desktopShortcut, "ubuntu:GNOME", Binder::gnomeShortcut},
      {KeyPath::shellExtension, "GNOME", Binder::gnomeExtension},
      // GNOME with nothing bound yet: its shortcut is the way, to be added.
      {KeyPath::none, "ubuntu:GNOME", Binder::gnomeShortcut},
      {KeyPath::none, "sway", Binder::none},
  };
  for (const auto& [path, desktop, binder] : cases) {
    EXPECT_EQ(DesktopTrigger::binderFor(path, QString::fromLatin1(desktop)), binder) << desktop;
  }
}

class DesktopTriggerTab : public test::SettingsFixture {
 protected:
  DesktopTriggerPanel& panel() {
    auto* found = open("hotkey").findChild<DesktopTriggerPanel*>();
    if (!found) throw std::runtime_error("no desktop trigger panel");
    return *found;
  }
};

TEST_F(DesktopTriggerTab, FollowsTheChosenKeyAndModeWhereTheDesktopBindsIt) {
  keyBinding.binder = Binder::kdePortal;
  EXPECT_TRUE(panel().isVisibleTo(view.get()));
  EXPECT_EQ(panel().line(), QStringLiteral("Hold Ctrl+Alt+Space to dictate."));
  prefs.set(QLatin1String(keys::hotkeyKeyID), QStringLiteral("left-command"));
  EXPECT_EQ(panel().line(), QStringLiteral("Hold Meta+Space to dictate."));
  prefs.set(QLatin1String(keys::hotkeyToggleMode), true);
  EXPECT_EQ(panel().line(), QStringLiteral("Press Meta+Space to start dictating, again to stop."));
  EXPECT_FALSE(panel().addButton().isVisibleTo(view.get()));
}

TEST_F(DesktopTriggerTab, HiddenWhereMurmeloSeesTheKeyItself) {
  EXPECT_FALSE(panel().isVisibleTo(view.get()));
}

}  // namespace
}  // namespace murmelo
