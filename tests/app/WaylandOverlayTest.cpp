// In a headless sway: the overlay appears as a layer-shell surface over another program's
// focused text field, which keeps the keyboard focus. Run under tests/support/with-sway.sh.
#include "app/WindowController.h"
#include "app/screenshots/ScreenshotStudio.h"
#include "dictation/DictationController.h"
#include "overlay/views/RecordingOverlayView.h"
#include "platform/overlay/LayerShellOverlayHost.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Searches the sway tree depth first and returns the name of the first node marked focused. At
// each level the tiled "nodes" are searched before the "floating_nodes". An empty result means no
// node was found, so a focused node with an empty name also counts as no match.
QString focusedIn(const QJsonObject& node) {
  if (node["focused"].toBool()) return node["name"].toString();
  for (const char* children : {"nodes", "floating_nodes"}) {
    for (const QJsonValue& child : node[children].toArray()) {
      if (QString name = focusedIn(child.toObject()); !name.isEmpty()) return name;
    }
  }
  return {};
}

// The title of the window sway gives the keyboard to.
QString focusedWindow() {
  // If swaymsg does not finish within 5 s, the result is an empty title, which fails any
  // comparison with the field's title.
  QProcess swaymsg;
  swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
  if (!swaymsg.waitForFinished(5000)) return {};
  return focusedIn(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
}

// The focus is compared by window title, since that is what sway's tree reports. "Paste test" is
// the title the helper's field is expected to carry.
TEST(WaylandOverlay, AppearsOnTheLayerShellAndLeavesTheFocusAlone) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
  QProcess field;
  field.start(QStringLiteral(PASTE_TEST_WINDOW), {});
  ASSERT_TRUE(field.waitForStarted());
  ASSERT_TRUE(field.waitForReadyRead(10000));
  // Waits until sway has really given the field the keyboard, so the later checks measure the
  // overlay rather than the helper's start.
  QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(), QStringLiteral("Paste test"), 5000);

  QTemporaryDir folder;
  ScreenshotStudio studio(folder.path());
  DictationController dictation;
  WindowController windows(dictation, studio.context().auth, studio.context().preferences,
                           studio.context());
  dictation.setOverlayVisible(true);
  // The overlay counts as shown only once the layer-shell host reports its surface on screen.
  QTRY_VERIFY_WITH_TIMEOUT(
      windows.overlay().layerShellOverlay() && windows.overlay().layerShellOverlay()->isOnScreen(),
      5000);
  // After each of the four state changes, 150 ms passes before sway is asked again who has the
  // keyboard.
  for (int i = 0; i < 4; ++i) {
    windows.overlay().cycleOverlayState();
    QTest::qWait(150);
    EXPECT_EQ(focusedWindow(), QStringLiteral("Paste test")) << "after cycle " << i;
  }
  dictation.setOverlayVisible(false);
  // Hiding must take the surface off screen and still leave the focus with the field.
  QTRY_VERIFY_WITH_TIMEOUT(!windows.overlay().layerShellOverlay()->isOnScreen(), 5000);
  EXPECT_EQ(focusedWindow(), QStringLiteral("Paste test"));

  field.closeWriteChannel();
  field.kill();
  field.waitForFinished();
}

}  // namespace
}  // namespace murmelo
