// The tray over real services in temporary files: its menu, how it follows the services, the
// dropdown panel's clicks and recent transcripts.
#include "account/AuthService.h"
#include "app/WindowController.h"
#include "app/screenshots/ScreenshotStudio.h"
#include "dictation/DictationController.h"
#include "history/HistoryStore.h"
#include "history/TranscriptionRecord.h"
#include "tray/views/TrayController.h"
#include "tray/views/TrayDropdownView.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "settings/SettingsNavigator.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Fixture that builds real services on files inside a temporary folder, then a WindowController
// and a TrayController over them. Members are constructed in declaration order, so each one's
// dependencies already exist when it is built.
class TrayTest : public ::testing::Test {
 protected:
  // Declared first so its paths are valid before the studio and the history store open files in
  // it. It is destroyed last, after both of them.
  QTemporaryDir folder;
  // The studio's context supplies the preferences, auth, transcription, models and settings
  // navigator that the window context below borrows.
  ScreenshotStudio studio{folder.filePath(QStringLiteral("pictures"))};
  HistoryStore history{folder.filePath(QStringLiteral("history.sqlite"))};
  // Mixes the studio's services with this fixture's own history store. The last three arguments
  // are a null pointer and two callbacks that do nothing.
  WindowContext context{studio.context().preferences,
                        studio.context().auth,
                        history,
                        studio.context().transcription,
                        studio.context().models,
                        studio.context().settingsNav,
                        nullptr,
                        [] {},
                        [] {}};
  // Declared before windows and tray, because both take it by reference.
  DictationController dictation;
  WindowController windows{dictation, context.auth, context.preferences, context};
  // Built last, over the same dictation, history, transcription, auth and preferences the tests
  // change. That is why a change made in a test reaches the menu without any other call.
  TrayController tray{windows.trayWindows(), dictation,    history,
                      context.transcription, context.auth, context.preferences};

  // Turns a menu into comparable strings. Hidden actions are left out, separators become an em
  // dash, a shortcut is appended in brackets, and a disabled action gets "(off)". For example, an
  // enabled "Settings…" with Ctrl+, becomes "Settings… [Ctrl+,]".
  QStringList titles(QMenu& menu) {
    QStringList result;
    for (QAction* action : menu.actions()) {
      if (!action->isVisible()) continue;
      QString title = action->isSeparator() ? QStringLiteral("—") : action->text();
      if (!action->shortcut().isEmpty())
        title += QStringLiteral(" [") + action->shortcut().toString() + QLatin1Char(']');
      if (!action->isEnabled()) title += QStringLiteral(" (off)");
      result << title;
    }
    return result;
  }

  // ASSERT_FALSE in a void helper returns only from the helper, so a failed insert stops adding
  // this record but the calling test carries on. The test requires insert to return a false value.
  void addRecord(const QString& text, const QDateTime& createdAt) {
    TranscriptionRecord record;
    record.id = TranscriptionRecord::newID();
    record.createdAt = createdAt;
    record.text = text;
    record.modelName = QStringLiteral("openai_whisper-base");
    ASSERT_FALSE(history.insert(record));
  }
};

// A fresh fixture has no engine loaded and nobody signed in, so the status and account lines
// appear disabled.
TEST_F(TrayTest, MenuHasTheItemsAndShortcutsInOrder) {
  const QStringList expected{QStringLiteral("● Not loaded (off)"),
                             QStringLiteral("—"),
                             QStringLiteral("Hold Left Alt to dictate. (off)"),
                             QStringLiteral("—"),
                             QStringLiteral("Pause listening [Ctrl+Shift+P]"),
                             QStringLiteral("✓ Push-to-talk key ready"),
                             QStringLiteral("—"),
                             QStringLiteral("Debug"),
                             QStringLiteral("—"),
                             QStringLiteral("Not signed in (off)"),
                             QStringLiteral("—"),
                             QStringLiteral("Settings… [Ctrl+,]"),
                             QStringLiteral("—"),
                             QStringLiteral("Quit Murmelo [Ctrl+Q]")};
  EXPECT_EQ(titles(tray.menu()), expected);
  // Every action before Debug is visible here, so raw index 7 lines up with the eighth entry of
  // the list above.
  QMenu* debug = tray.menu().actions()[7]->menu();
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(titles(*debug), (QStringList{QStringLiteral("Show Recording Overlay [Ctrl+Alt+1]"),
                                         QStringLiteral("Toggle Dropdown Popover [Ctrl+Alt+2]"),
                                         QStringLiteral("Show Onboarding [Ctrl+Alt+3]"),
                                         QStringLiteral("Show Settings [Ctrl+Alt+4]"),
                                         QStringLiteral("Show History [Ctrl+Alt+5]"),
                                         QStringLiteral("Cycle Overlay State [Ctrl+Alt+6]")}));
}

TEST_F(TrayTest, KeyLineNamesTheTriggerTheDesktopBinds) {
  // Action 2 is the key line; the same QAction object is reused across every binder case below.
  QAction* line = tray.menu().actions()[2];
  // The key itself: the one chosen, in the mode chosen, never a fixed "Alt".
  context.preferences.set(QLatin1String(keys::hotkeyKeyID), QStringLiteral("right-command"));
  context.preferences.set(QLatin1String(keys::hotkeyToggleMode), true);
  // Emitting aboutToShow makes the tray rebuild the line from the current preferences, as opening
  // the menu would.
  emit tray.menu().aboutToShow();
  EXPECT_EQ(line->text(), QStringLiteral("Press Right Super to start dictating, again to stop."));
  // Back to hold mode, so the binder cases below are checked in hold wording.
  context.preferences.set(QLatin1String(keys::hotkeyToggleMode), false);

  // With the KDE portal binder and no chord reader, the line names Meta+Space whatever the key
  // preference says, and it cannot be clicked.
  tray.setKeyBinding({DesktopTrigger::Binder::kdePortal, {}, {}});
  context.preferences.set(QLatin1String(keys::hotkeyKeyID), QStringLiteral("right-command"));
  emit tray.menu().aboutToShow();
  EXPECT_EQ(line->text(), QStringLiteral("Hold Meta+Space to dictate."));
  EXPECT_FALSE(line->isEnabled());
  // The chord KDE keeps is the one it bound, whatever was asked for.
  tray.setKeyBinding(
      {DesktopTrigger::Binder::kdePortal, {}, {}, [] { return QStringLiteral("Ctrl+Shift+D"); }});
  // No aboutToShow was emitted here. Setting the binding alone rewrites the line, using the chord
  // that the fourth member returns.
  EXPECT_EQ(line->text(), QStringLiteral("Hold Ctrl+Shift+D to dictate."));

  // GNOME without its shortcut: the line leads to the hotkey settings, where it is added.
  QString bound;
  // bound is captured by reference, so the binder reads its current value each time. While it is
  // empty no shortcut exists, and the line is enabled as a link to settings.
  tray.setKeyBinding({DesktopTrigger::Binder::gnomeShortcut, [&bound] { return bound; }, {}});
  EXPECT_EQ(line->text(), QStringLiteral("No GNOME shortcut starts dictation yet."));
  ASSERT_TRUE(line->isEnabled());
  line->trigger();
  EXPECT_EQ(context.settingsNav.selectedTabID(), QStringLiteral("hotkey"));
  // A GNOME accelerator string. After aboutToShow the line shows it as Ctrl+Alt+Space in
  // press-again wording and turns disabled.
  bound = QStringLiteral("<Control><Alt>space");
  emit tray.menu().aboutToShow();
  EXPECT_EQ(line->text(),
            QStringLiteral("Press Ctrl+Alt+Space to start dictating, again to stop."));
  EXPECT_FALSE(line->isEnabled());
}

TEST_F(TrayTest, FollowsTheServicesAsTheyChangeAndSkipsWorkWhenNothingDid) {
  QAction* status = tray.menu().actions().first();
  // The status text is overwritten by hand. It survives the refresh only because no followed value
  // changed, which proves that refresh leaves actions alone when its inputs are the same.
  status->setText(QStringLiteral("scribbled"));
  tray.refresh();
  EXPECT_EQ(status->text(), QStringLiteral("scribbled"));  // same values: nothing touched

  dictation.setPaused(true);  // the change signal alone brings the menu in line
  EXPECT_EQ(status->text(), QStringLiteral("● Paused"));
  // Pausing also rewrites the tooltip and swaps the icon symbol, not just the menu line.
  EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Murmelo — Paused"));
  EXPECT_EQ(tray.iconChoice().symbol, TrayIconSymbol::micSlashFill);
  // Action 4 is the checkable pause item; its check state and title both follow the paused flag.
  QAction* pause = tray.menu().actions()[4];
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(pause->text(), QStringLiteral("Resume listening"));
  // Triggering the item resumes dictation through the controller, and the title flips within the
  // same call.
  pause->trigger();
  EXPECT_FALSE(dictation.paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Pause listening"));  // at once, not at the next tick

  // The iconStyle preference alone switches the symbol. "Dot" must match exactly; lower-case "dot"
  // falls back to the waveform.
  context.preferences.set(QLatin1String(keys::iconStyle), QStringLiteral("Dot"));
  EXPECT_EQ(tray.iconChoice().symbol, TrayIconSymbol::circleFill);

  // The availability check is a callback, and installing a failing one updates action 5 straight
  // away.
  tray.setKeyAvailabilityCheck([] { return false; });
  EXPECT_EQ(tray.menu().actions()[5]->text(), QStringLiteral("Push-to-talk key not available…"));
}

TEST_F(TrayTest, SignOutShowsOnlyOnceSignedIn) {
  // titles() drops hidden actions, so "contains" here means the Sign out item is visible.
  auto signOutVisible = [&] { return titles(tray.menu()).contains(QStringLiteral("Sign out")); };
  // A sent code does not count as signed in, so Sign out stays hidden.
  context.auth.setState(AuthState::codeSent(QStringLiteral("ada@example.com")));
  EXPECT_FALSE(signOutVisible());
  AuthUser user;
  user.email = QStringLiteral("ada@example.com");
  context.auth.setState(AuthState::signedIn(user));
  EXPECT_TRUE(signOutVisible());
  EXPECT_TRUE(titles(tray.menu()).contains(QStringLiteral("Signed in as ada@example.com (off)")));
}

// The Context reason (a right click) must leave the panel closed, while Trigger (a left click)
// toggles it.
TEST_F(TrayTest, LeftClickTogglesThePanelAndRightClickNeverOpensIt) {
  emit tray.trayIcon().activated(QSystemTrayIcon::Context);
  EXPECT_FALSE(tray.isDropdownShown());
  emit tray.trayIcon().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(tray.isDropdownShown());
  // Hiding the panel directly stands for a click outside. The next Trigger then leaves the panel
  // closed rather than reopening it.
  tray.dropdown().hide();  // closed by a click elsewhere
  emit tray.trayIcon().activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(tray.isDropdownShown());  // that click was the one that closed it
}

// Five records are added out of time order, and the panel keeps only the three newest, newest
// first.
TEST_F(TrayTest, PanelListsTheThreeNewestTranscripts) {
  TrayDropdownView& panel = tray.dropdown();
  EXPECT_TRUE(panel.recentRowTexts().isEmpty());
  const QDateTime now(QDate(2026, 3, 4), QTime(12, 0));
  // A fixed clock makes the ages exact.
  panel.setClock([now] { return now; });
  // A 200-character text is cut to 80 characters plus an ellipsis; 3599 seconds shows as 59m.
  addRecord(QString(200, QLatin1Char('a')), now.addSecs(-3599));
  // 25 hours old, it falls outside the newest three, as does the record at 900000 seconds.
  addRecord(QStringLiteral("older"), now.addSecs(-90000));
  // Exactly 80 characters are shown whole with no ellipsis, so the cut applies only beyond 80.
  addRecord(QString(80, QLatin1Char('b')), now.addSecs(-30));
  // Surrounding spaces and the newline are trimmed, and an age of zero seconds shows as 1s.
  addRecord(QStringLiteral("  newest\n"), now);
  addRecord(QStringLiteral("oldest"), now.addSecs(-900000));
  EXPECT_EQ(panel.recentRowTexts(),
            (QStringList{
                QStringLiteral("“newest” 1s"),
                QStringLiteral("“") + QString(80, QLatin1Char('b')) + QStringLiteral("” 30s"),
                QStringLiteral("“") + QString(80, QLatin1Char('a')) + QStringLiteral("…” 59m")}));
}

TEST_F(TrayTest, PanelFollowsTheDictation) {
  TrayDropdownView& panel = tray.dropdown();
  // With nothing paused or showing, the panel invites the user to hold the key.
  EXPECT_EQ(panel.status().label(), QStringLiteral("Hold to dictate"));
  dictation.setOverlayVisible(true);
  EXPECT_EQ(panel.status().label(), QStringLiteral("Recording…"));
  dictation.setPaused(true);
  // Pausing while the overlay is still visible shows Paused, so pause outranks recording.
  EXPECT_EQ(panel.status().label(), QStringLiteral("Paused"));
}

}  // namespace
}  // namespace murmelo
