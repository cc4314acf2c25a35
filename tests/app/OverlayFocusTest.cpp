// Under a real X server: the overlay shows over another program's focused text field and the
// field keeps the keyboard focus throughout. Run under tests/support/with-xvfb.sh.
#include "app/WindowController.h"
#include "app/screenshots/ScreenshotStudio.h"
#include "dictation/DictationController.h"
#include "overlay/views/RecordingOverlayView.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace murmelo {
namespace {

// Asks the X server which window holds the input focus. A failed request yields XCB_WINDOW_NONE,
// which never equals the field's window, so a lost reply shows up as a failed comparison. xcb
// allocates the reply with malloc, so it is released with std::free.
xcb_window_t focusedWindow(xcb_connection_t* connection) {
  xcb_get_input_focus_reply_t* reply =
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (!reply) return XCB_WINDOW_NONE;
  const xcb_window_t focus = reply->focus;
  std::free(reply);
  return focus;
}

// The focus is read straight from the X server over a second connection of its own, so the test
// only means something on the xcb platform.
TEST(OverlayFocus, TextFieldOfAnotherProgramKeepsTheFocus) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(connection));

  QProcess field;
  field.start(QStringLiteral(PASTE_TEST_WINDOW), {});
  ASSERT_TRUE(field.waitForStarted());
  // The helper program announces itself with one line, "ready <window id>", on its standard
  // output. The number after the space is the X window whose focus is watched from here on.
  ASSERT_TRUE(field.waitForReadyRead(10000));
  const QString ready = QString::fromUtf8(field.readLine()).trimmed();
  ASSERT_TRUE(ready.startsWith(QStringLiteral("ready "))) << ready.toStdString();
  const auto fieldWindow = xcb_window_t(ready.section(QLatin1Char(' '), 1).toULongLong());
  // Retries until the field really holds the focus, so that the checks below measure the overlay
  // and not a slow start of the helper.
  QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(connection), fieldWindow, 5000);

  QTemporaryDir folder;
  ScreenshotStudio studio(folder.path());
  DictationController dictation;
  WindowController windows(dictation, studio.context().auth, studio.context().preferences,
                           studio.context());
  dictation.setOverlayVisible(true);
  QTRY_VERIFY_WITH_TIMEOUT(
      windows.overlay().overlayPanel() && windows.overlay().overlayPanel()->isVisible(), 5000);
  // Four cycles step the overlay through its states. After each one, 150 ms gives the panel time
  // to repaint or re-map before the focus is read again.
  for (int i = 0; i < 4; ++i) {
    windows.overlay().cycleOverlayState();
    QTest::qWait(150);
    EXPECT_EQ(focusedWindow(connection), fieldWindow) << "after cycle " << i;
  }
  // Besides the server's view, Qt must not count the panel as the active window.
  EXPECT_FALSE(windows.overlay().overlayPanel()->isActiveWindow());
  dictation.setOverlayVisible(false);
  QTRY_VERIFY_WITH_TIMEOUT(!windows.overlay().overlayPanel()->isVisible(), 5000);
  EXPECT_EQ(focusedWindow(connection), fieldWindow);

  field.closeWriteChannel();
  field.kill();
  field.waitForFinished();
  xcb_disconnect(connection);
}

}  // namespace
}  // namespace murmelo
