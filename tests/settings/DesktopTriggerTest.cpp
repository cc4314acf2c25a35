/*
 * Checks how DesktopTrigger turns a chosen key, hold or toggle mode and, for GNOME's shortcut, the
 * accelerator already bound into the sentence, accelerator and asChosen flag that each binder
 * reports. A second test cross-checks those chords against the shell extension's ACCELERATORS set
 * and the key sources' own shellAcceleratorFor and portalTriggerFor, so what is shown cannot drift
 * from what is requested. binderFor is checked mapping a session's key path and desktop name to a
 * binder. The fixture tests open the hotkey tab and watch DesktopTriggerPanel follow preference
 * writes without reopening.
 */
#include "hotkey/DesktopTrigger.h"
#include "platform/gnome/ShellExtensionKeySource.h"
#include "platform/portal/GlobalShortcutsKeySource.h"
#include "ui/CapsuleButton.h"
#include "hotkey/views/DesktopTriggerPanel.h"
#include "SettingsFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Binder = DesktopTrigger::Binder;

// One row per expectation: binder, key ID, toggleMode and bound go into forKey, and the other
// fields are what the trigger must report. asChosen is true in the rows where the trigger is the
// chosen key alone, such as Hold Right Alt, and false where a chord stands in for it.
struct TriggerCase {
  Binder binder;
  const char* key;
  bool toggleMode;
  // The accelerator GNOME already has bound; empty when nothing is bound, which for gnomeShortcut
  // gives the "No GNOME shortcut" sentence.
  const char* bound;
  const char* sentence;
  bool asChosen;
  // Empty for the rows whose binder carries no GNOME accelerator (keyItself, both portals, none).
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
  // forKey takes the option HotkeyManager::optionFor finds for the key ID, so each row also
  // exercises that lookup.
  for (const TriggerCase& c : cases) {
    const DesktopTrigger t =
        DesktopTrigger::forKey(c.binder, HotkeyManager::optionFor(QString::fromLatin1(c.key)),
                               c.toggleMode, QString::fromLatin1(c.bound));
    // Several rows share binder and key, so the expected sentence labels any failure.
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(t.sentence(), QString::fromUtf8(c.sentence));
    EXPECT_EQ(t.asChosen, c.asChosen);
    EXPECT_EQ(t.accelerator, QString::fromLatin1(c.accelerator));
    // The explanation is empty exactly for keyItself: every other binder, none included, must say
    // who binds the key.
    EXPECT_EQ(t.explanation().isEmpty(), c.binder == Binder::keyItself);
  }
}

// What the hotkey tab, the walkthrough and the tray show for each key is what the key source
// asks the desktop for, and what the shell extension lets a program bind.
TEST(DesktopTrigger, EveryChordShownIsTheOneTheKeySourceAsksFor) {
  // GNOME's names of the keys the extension binds alone.
  const QMap<int64_t, QString> keysyms{{keycode::leftAlt, "Alt_L"},
                                       {keycode::rightAlt, "Alt_R"},
                                       {keycode::leftSuper, "Super_L"},
                                       {keycode::rightSuper, "Super_R"}};
  // MURMELO_SOURCE_DIR is a string literal pasted in front of the path, so the extension's source
  // is read from the source tree.
  QFile extension(
      QStringLiteral(MURMELO_SOURCE_DIR "/data/gnome-shell/extension/dictation-key.js"));
  ASSERT_TRUE(extension.open(QIODevice::ReadOnly));
  // Captures what lies between the brackets of "const ACCELERATORS = new Set([...])"; [^\]]* stops
  // at the first closing bracket, so the capture is the quoted list only.
  const QString allowed =
      QRegularExpression(QStringLiteral("const ACCELERATORS = new Set\\(\\[([^\\]]*)\\]"))
          .match(QString::fromUtf8(extension.readAll()))
          .captured(1);
  // An empty capture means the pattern no longer matches the extension, and the per-key checks
  // below would be meaningless.
  ASSERT_FALSE(allowed.isEmpty());
  // The portal's notation ("CTRL+ALT+space", "LOGO+space") as the tab writes it.
  const auto shown = [](QString portal) {
    // Turns "CTRL+ALT+space" into "Ctrl+Alt+Space"; LOGO is left for the caller, which spells it
    // Meta for KDE and Super for other portals.
    return portal.replace("CTRL", "Ctrl").replace("ALT", "Alt").replace("space", "Space");
  };
  for (const HotkeyManager::Option& key : HotkeyManager::options()) {
    SCOPED_TRACE(key.display.toStdString());
    const QString asked = shellAcceleratorFor(key.keycode);
    // Quoting both sides makes "Alt_L" match only the whole entry 'Alt_L', not a longer name that
    // contains it.
    EXPECT_TRUE(allowed.contains("'" + asked + "'")) << asked.toStdString();
    const DesktopTrigger gnome = DesktopTrigger::forKey(Binder::gnomeExtension, key, false, {});
    // Where the extension binds the key alone, what it asks for must be GNOME's keysym name;
    // elsewhere the chord the trigger offers must be the one asked for.
    if (gnome.asChosen) {
      EXPECT_EQ(asked, keysyms.value(key.keycode));
    } else {
      EXPECT_EQ(gnome.accelerator, asked);
    }
    const QString portal = portalTriggerFor(key.keycode);
    EXPECT_EQ(DesktopTrigger::forKey(Binder::kdePortal, key, false, {}).trigger,
              shown(portal).replace("LOGO", "Meta"));
    EXPECT_EQ(DesktopTrigger::forKey(Binder::portal, key, false, {}).trigger,
              shown(portal).replace("LOGO", "Super"));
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
    // The same globalShortcutsPortal path gives kdePortal for KDE and portal for Hyprland; with
    // KeyPath::none, a desktop list containing GNOME still gives gnomeShortcut while sway gives
    // none.
    EXPECT_EQ(DesktopTrigger::binderFor(path, QString::fromLatin1(desktop)), binder) << desktop;
  }
}

class DesktopTriggerTab : public test::SettingsFixture {
 protected:
  DesktopTriggerPanel& panel() {
    // Found afresh on each call, and a missing panel throws so the test fails instead of
    // dereferencing null.
    auto* found = open("hotkey").findChild<DesktopTriggerPanel*>();
    if (!found) throw std::runtime_error("no desktop trigger panel");
    return *found;
  }
};

TEST_F(DesktopTriggerTab, FollowsTheChosenKeyAndModeWhereTheDesktopBindsIt) {
  // Set before the first panel() call, because that call builds the view from the fixture's
  // context.
  keyBinding.binder = Binder::kdePortal;
  EXPECT_TRUE(panel().isVisibleTo(view.get()));
  EXPECT_EQ(panel().line(), QStringLiteral("Hold Ctrl+Alt+Space to dictate."));
  // Preferences written directly: the panel's line changes without the tab being reopened.
  prefs.set(QLatin1String(keys::hotkeyKeyID), QStringLiteral("left-command"));
  EXPECT_EQ(panel().line(), QStringLiteral("Hold Meta+Space to dictate."));
  prefs.set(QLatin1String(keys::hotkeyToggleMode), true);
  EXPECT_EQ(panel().line(), QStringLiteral("Press Meta+Space to start dictating, again to stop."));
  // Under a portal the chord is bound by the desktop, so no add button is offered.
  EXPECT_FALSE(panel().addButton().isVisibleTo(view.get()));
}

TEST_F(DesktopTriggerTab, HiddenWhereMurmeloSeesTheKeyItself) {
  // The fixture's default keyBinding has Murmelo see the key, so the panel stays hidden.
  EXPECT_FALSE(panel().isVisibleTo(view.get()));
}

}  // namespace
}  // namespace murmelo
