// The Wayland clipboard through wl-copy and wl-paste in a headless sway
// (tests/support/with-sway.sh): whether the transient text is still ours decides whether the
// user's clipboard is put back.
#include "platform/clipboard/WaylandPastePlatform.h"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>

namespace murmelo {
namespace {

const QString kTextType = QStringLiteral("text/plain;charset=utf-8");

std::optional<QByteArray> runTool(const QString& program, const QStringList& args,
                                  const QByteArray& input = {}) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted(5000)) return std::nullopt;
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(5000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// What a paste target gets: the plain text, read once.
std::string pasteText() {
  return runTool("wl-paste", {"--no-newline", "--type", kTextType})
      .value_or("(empty)")
      .toStdString();
}

PasteboardSnapshot snapshotOf(const QByteArray& text) {
  return {{{{kTextType, text, kTextType, 8}}}};
}

class WaylandClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) GTEST_SKIP() << "no Wayland session";
  }
  // Ends the background wl-copy that serves the last copy.
  void TearDown() override { runTool("wl-copy", {"--clear"}); }
};

// Another application copies with the very types the transient text has: the restore must
// leave its copy alone, whether there is content to put back or the clipboard was empty.
TEST_F(WaylandClipboardTest, ACopyWithTheSameTypesIsNotOverwritten) {
  for (const bool empty : {false, true}) {
    WaylandPastePlatform platform;
    QSignalSpy taken(&platform, &PastePlatform::clipboardTaken);
    ASSERT_FALSE(platform.setTransientText("hello")) << empty;
    ASSERT_TRUE(runTool("wl-copy", {"--type", kTextType}, "copied meanwhile")) << empty;

    EXPECT_TRUE(taken.wait(2000)) << empty;
    EXPECT_FALSE(platform.holdsClipboard()) << empty;
    EXPECT_FALSE(platform.restore(empty ? PasteboardSnapshot{} : snapshotOf("before"))) << empty;
    EXPECT_EQ(pasteText(), "copied meanwhile") << empty;
  }
}

// The same copy made after the watch last looked, just before the restore runs.
TEST_F(WaylandClipboardTest, ACopyJustBeforeTheRestoreIsKept) {
  WaylandPastePlatform platform;
  ASSERT_FALSE(platform.setTransientText("hello"));
  ASSERT_TRUE(runTool("wl-copy", {"--type", kTextType}, "copied meanwhile"));
  EXPECT_FALSE(platform.restore(snapshotOf("before")));
  EXPECT_EQ(pasteText(), "copied meanwhile");
}

// The target reads the transient text, which empties the clipboard; the restore then puts
// the user's text back.
TEST_F(WaylandClipboardTest, TheUsersTextComesBackAfterTheTargetsRead) {
  WaylandPastePlatform platform;
  QSignalSpy fetched(&platform, &PastePlatform::transientTextFetched);
  ASSERT_FALSE(platform.setTransientText("hello"));
  EXPECT_EQ(pasteText(), "hello");

  EXPECT_TRUE(fetched.wait(2000));
  EXPECT_TRUE(platform.holdsClipboard());
  EXPECT_TRUE(platform.restore(snapshotOf("before")));
  EXPECT_EQ(pasteText(), "before");
}

}  // namespace
}  // namespace murmelo
