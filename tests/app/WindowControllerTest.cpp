// The window controller over real services in temporary files, on the offscreen platform:
// windows made once, the settings tab, the overlay's place and its one sync per turn.
#include "app/WindowController.h"
#include "app/screenshots/ScreenshotStudio.h"
#include "dictation/DictationController.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "ui/AnimationTick.h"
#include "ui/MotionPreference.h"
#include "overlay/views/RecordingOverlayView.h"
#include "settings/SettingsNavigator.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Members are built in declaration order. The temporary folder therefore exists before the studio
// takes its path, and the controller is built last, from the dictation and the studio's context.
// Destruction runs in reverse order, so the controller goes first.
class WindowControllerTest : public ::testing::Test {
 protected:
  QTemporaryDir pictures;
  ScreenshotStudio studio{pictures.path()};
  DictationController dictation;
  WindowController windows{dictation, studio.context().auth, studio.context().preferences,
                           studio.context()};
  Preferences& preferences() { return studio.context().preferences; }
};

// Each case pairs the call that shows a window, the getter that returns it (null until the first
// show) and the design the window must match.
TEST_F(WindowControllerTest, EachWindowIsMadeOnceWithItsTitleAndSize) {
  struct Case {
    std::function<void()> show;
    std::function<QWidget*()> window;
    WindowController::WindowDesign design;
  } cases[] = {
      {[&] { windows.showSignIn(); }, [&] { return windows.signInWindow(); },
       WindowController::kSignIn},
      {[&] { windows.showOnboarding(); }, [&] { return windows.onboardingWindow(); },
       WindowController::kOnboarding},
      {[&] { windows.showSettings(); }, [&] { return windows.settingsWindow(); },
       WindowController::kSettings},
      {[&] { windows.showHistory(); }, [&] { return windows.historyWindow(); },
       WindowController::kHistory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.window(), nullptr) << c.design.title;
    c.show();
    QWidget* first = c.window();
    ASSERT_NE(first, nullptr) << c.design.title;
    EXPECT_EQ(first->windowTitle(), QString::fromUtf8(c.design.title));
    EXPECT_EQ(first->size(), c.design.size) << c.design.title;
    // The layout's own minimum width must reach the design width, so the contents are not laid out
    // narrower than designed.
    EXPECT_GE(first->minimumSizeHint().width(), c.design.size.width()) << c.design.title;
    // Closing only hides the window. The second show must hand back the very same widget and make
    // it visible again.
    first->close();
    EXPECT_FALSE(first->isVisible());
    c.show();
    EXPECT_EQ(c.window(), first) << c.design.title;  // reused, not made again
    EXPECT_TRUE(first->isVisible());
  }
}

// With no tab given, settings open on "general" the first time and afterwards on whichever tab was
// chosen last.
TEST_F(WindowControllerTest, SettingsOpenOnTheGivenTabOrTheLastOne) {
  SettingsNavigator& nav = studio.context().settingsNav;
  windows.showSettings();
  EXPECT_EQ(nav.selectedTabID(), QStringLiteral("general"));
  windows.showSettings(QStringLiteral("audio"));
  EXPECT_EQ(nav.selectedTabID(), QStringLiteral("audio"));
  windows.showSettings();
  EXPECT_EQ(nav.selectedTabID(), QStringLiteral("audio"));
}

// Finishing stores the seen flag in preferences whether or not the walkthrough window exists. If
// the window exists, finishing also hides it.
TEST_F(WindowControllerTest, FinishingTheWalkthroughRemembersItAndClosesIt) {
  windows.finishOnboarding();  // no window yet: only remembered
  EXPECT_TRUE(preferences().boolean(QString::fromLatin1(keys::onboardingHasSeen)));
  windows.showOnboarding();
  windows.finishOnboarding();
  EXPECT_FALSE(windows.onboardingWindow()->isVisible());
}

// Every frame is 180 × 42 in top-down coordinates. Center positions give x = 0 + (1440 − 180) / 2
// = 630. Bottom positions sit 80 above the visible bottom: 875 − 80 − 42 = 753. Right positions
// keep 24 from the right edge: 1440 − 24 − 180 = 1236. "Left-middle" and the empty string fall
// back to the bottom-center frame. For the inset area, x = 64 + (1216 − 180) / 2 = 582 and y = 28
// + 80 = 108.
TEST(OverlayFrame, PlacesThePanelByThePositionPreference) {
  struct Case {
    QRect visible;
    const char* position;
    QRect frame;
  } cases[] = {
      // A 1440 × 875 visible area: "Top-center" is 80 below its top, so the bottom-up y of
      // the frame's lower edge is 875 − 80 − 42 = 753.
      {{0, 0, 1440, 875}, "Top-center", {630, 80, 180, 42}},
      {{0, 0, 1440, 875}, "Bottom-center", {630, 753, 180, 42}},
      {{0, 0, 1440, 875}, "Bottom-right", {1236, 753, 180, 42}},
      {{0, 0, 1440, 875}, "Left-middle", {630, 753, 180, 42}},
      {{0, 0, 1440, 875}, "", {630, 753, 180, 42}},
      // A visible area that starts below a top panel and right of a dock.
      {{64, 28, 1216, 772}, "Top-center", {582, 108, 180, 42}},
      {{64, 28, 1216, 772}, "Bottom-right", {1076, 678, 180, 42}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OverlayController::overlayFrame(c.visible, QString::fromLatin1(c.position)), c.frame)
        << c.position;
  }
  const QRect top =
      OverlayController::overlayFrame({0, 0, 1440, 875}, QStringLiteral("Top-center"));
  // Converts the Top-center frame to bottom-up coordinates: 875 − (80 + 42) = 753, the same number
  // the Bottom-center frame has top-down.
  EXPECT_EQ(875 - (top.y() + top.height()), 753);
}

// Three changes made in one turn of the event loop are merged. No panel exists until processEvents
// runs, and then overlaySynced fires exactly once.
TEST_F(WindowControllerTest, ChangesMadeTogetherAreSyncedOnceAtTheNextTurn) {
  QSignalSpy synced(&windows.overlay(), &OverlayController::overlaySynced);
  dictation.setErrorMessage(QStringLiteral("Recording failed"));
  dictation.setState(OverlayState::error);
  dictation.setOverlayVisible(true);
  EXPECT_EQ(windows.overlay().overlayPanel(), nullptr);  // nothing before the turn ends
  QCoreApplication::processEvents();
  EXPECT_EQ(synced.count(), 1);
  RecordingOverlayView* panel = windows.overlay().overlayPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  // The look sits 180 × 42 in the middle of the panel, which may leave room for its glow.
  const QSize room = panel->size() - OverlayController::kOverlaySize;
  // Either the panel is exactly the look's size, or it grows by the glow margin on every side,
  // equally in both directions.
  EXPECT_EQ(room.width(), room.height());
  EXPECT_TRUE(room.width() == 0 || room.width() == 2 * RecordingOverlayView::kGlowMargin);
  EXPECT_EQ(panel->inputs().state, OverlayState::error);
  EXPECT_EQ(panel->inputs().errorMessage, QStringLiteral("Recording failed"));
  // The panel is shown without activation and refuses focus. These are Qt's side of what the X11
  // and Wayland focus tests check on a real server.
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

  // Hiding keeps the panel object but stops its animation tick.
  dictation.setOverlayVisible(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(windows.overlay().overlayPanel(), panel);  // hidden, kept
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(panel->isTicking());
}

// Both the capitalised "Pill" and the lowercase "orb" are read as styles.
TEST_F(WindowControllerTest, StyleAndPositionApplyFromTheNextShowing) {
  preferences().set(QString::fromLatin1(keys::overlayStyle), QStringLiteral("Pill"));
  dictation.setOverlayVisible(true);
  QCoreApplication::processEvents();
  RecordingOverlayView* panel = windows.overlay().overlayPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->inputs().style, OverlayStyle::pill);
  const QRect before = panel->geometry();

  // Changes made while the overlay is on screen wait for the next sync. That sync comes from a
  // state change, after which Top-center puts the panel higher than the bottom default did.
  preferences().set(QString::fromLatin1(keys::overlayPosition), QStringLiteral("Top-center"));
  preferences().set(QString::fromLatin1(keys::overlayStyle), QStringLiteral("orb"));
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->geometry(), before);  // not while it is on screen
  EXPECT_EQ(panel->inputs().style, OverlayStyle::pill);

  dictation.setState(OverlayState::transcribing);
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->inputs().style, OverlayStyle::orb);
  EXPECT_LT(panel->geometry().top(), before.top());
}

// The application-wide tick's reduce-motion setting is copied into the panel's inputs at every
// sync. Trying true and then false means a value stuck either way fails one round. The tick is
// left at false afterwards.
TEST_F(WindowControllerTest, OverlayKeepsStillWhereTheDesktopAsks) {
  AnimationTick& tick = AnimationTick::forApplication();
  for (bool still : {true, false}) {
    tick.setReducesMotion(still);
    windows.overlay().cycleOverlayState();
    QCoreApplication::processEvents();
    ASSERT_NE(windows.overlay().overlayPanel(), nullptr);
    EXPECT_EQ(windows.overlay().overlayPanel()->inputs().reduceMotion, still);
  }
}

// Keep-still wins as soon as any one source asks for it. The sources are GNOME's animation switch
// reading "false" (a trailing newline is allowed), a KDE value of "0", or a GTK value of "0" or
// "false". "0.5" and an unparseable "fast" do not count, and the last case shows that GTK alone
// outweighs the other two.
TEST(MotionPreference, AnyDesktopSwitchThatSaysKeepStillWins) {
  const std::optional<QString> none;
  struct Case {
    std::optional<QString> gnome, kde, gtk;
    bool still;
  } cases[] = {
      {none, none, none, false},
      {QStringLiteral("false\n"), none, none, true},
      {QStringLiteral("true\n"), none, none, false},
      {none, QStringLiteral("0"), none, true},
      {none, QStringLiteral("0.5"), none, false},
      {none, QStringLiteral("fast"), none, false},
      {none, none, QStringLiteral("0"), true},
      {QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("false"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MotionPreference::prefersReducedMotion(c.gnome, c.kde, c.gtk), c.still)
        << c.gnome.value_or(QStringLiteral("-")).toStdString() << " "
        << c.kde.value_or(QStringLiteral("-")).toStdString() << " "
        << c.gtk.value_or(QStringLiteral("-")).toStdString();
  }
}

// Cycling steps through transcribing, pasted, error and back to listening, and makes the overlay
// visible each time. The error message stays the same sample text in every state.
TEST_F(WindowControllerTest, CyclingShowsEachStateInTurnWithTheCurrentMessage) {
  const OverlayState expected[] = {OverlayState::transcribing, OverlayState::pasted,
                                   OverlayState::error, OverlayState::listening};
  for (OverlayState state : expected) {
    windows.overlay().cycleOverlayState();
    QCoreApplication::processEvents();
    EXPECT_EQ(dictation.state(), state);
    EXPECT_TRUE(dictation.isOverlayVisible());
    ASSERT_NE(windows.overlay().overlayPanel(), nullptr);
    EXPECT_TRUE(windows.overlay().overlayPanel()->isVisible());
    EXPECT_EQ(windows.overlay().overlayPanel()->inputs().state, state);
    EXPECT_EQ(windows.overlay().overlayPanel()->inputs().errorMessage,
              QStringLiteral("Mic permission denied"));
  }
}

// A launcher's hand-over reaches the window request whole; an X11 startup id also gives the
// time of the user's action, without which the request would lose to the last focus change.
TEST(UserActivationTest, ALaunchersHandOverKeepsItsTokenAndTime) {
  // The token is always kept whole. x11Time is the number after the last "_TIME". No digits, a
  // sign, or a value above a 32-bit server time (99999999999 > 4294967295) all give 0.
  struct Case {
    const char* handedOver;
    uint32_t x11Time;
  } cases[] = {
      {"kwin-3f2a9c_TIME", 0},        // no digits
      {"9f8e7d6c-wayland-token", 0},  // Wayland: opaque
      {"murmelo-4242-host_TIME182734", 182734},
      {"launcher_TIME1_TIME99", 99},    // the last one counts
      {"launcher_TIME99999999999", 0},  // beyond a server time
      {"launcher_TIME-5", 0},
  };
  for (const Case& c : cases) {
    const UserActivation activation = UserActivation::fromLaunch(QString::fromLatin1(c.handedOver));
    EXPECT_EQ(activation.x11Time, c.x11Time) << c.handedOver;
    EXPECT_EQ(activation.token, QString::fromLatin1(c.handedOver));
  }
}

}  // namespace
}  // namespace murmelo
