// The Wayland clipboard in a headless sway (tests/support/with-sway.sh), with wl-copy and
// wl-paste as the other clients: whether the transient text is still ours decides whether the
// user's clipboard is put back, and a clipboard manager never takes the text from the target.
#include "platform/clipboard/WaylandPastePlatform.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace murmelo {
namespace {

const QString kTextType = QStringLiteral("text/plain;charset=utf-8");

// Runs a tool while the event loop turns: this process may be the one serving what it reads.
std::optional<QByteArray> runTool(const QString& program, const QStringList& args,
                                  const QByteArray& input = {}) {
  QProcess process;
  QSignalSpy finished(&process, &QProcess::finished);
  process.start(program, args);
  if (!process.waitForStarted(5000)) return std::nullopt;
  process.write(input);
  process.closeWriteChannel();
  if (!finished.wait(5000) || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// What a paste target gets: the text of one type, plain text unless said.
std::string pasteText(const QString& type = kTextType) {
  return runTool("wl-paste", {"--no-newline", "--type", type}).value_or("(empty)").toStdString();
}

QList<QByteArray> offeredTypes() {
  return runTool("wl-paste", {"--list-types"}).value_or(QByteArray()).split('\n');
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

    EXPECT_TRUE(QTest::qWaitFor([&] { return !taken.isEmpty(); }, 2000)) << empty;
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
  platform.beforeKeystroke();
  EXPECT_EQ(pasteText(), "hello");

  EXPECT_TRUE(QTest::qWaitFor([&] { return !fetched.isEmpty(); }, 2000));
  EXPECT_TRUE(platform.holdsClipboard());
  EXPECT_TRUE(platform.restore(snapshotOf("before")));
  EXPECT_EQ(pasteText(), "before");
}

// A clipboard manager reads every new selection the moment it appears, as `wl-paste --watch`
// does. The text must still be there for the target, marked so managers keep no copy of it,
// and the manager's read, before the keystroke, is not taken for the target's: the restore
// would otherwise come before a slow target reads, and paste the user's old clipboard.
TEST_F(WaylandClipboardTest, AClipboardManagerLeavesTheTextForTheTarget) {
  QTemporaryDir dir;
  const QString seen = dir.filePath("seen");
  QProcess manager;
  manager.start("wl-paste", {"--watch", "sh", "-c", R"(cat >>"$0"; echo >>"$0")", seen});
  ASSERT_TRUE(manager.waitForStarted(5000));
  const auto managerSaw = [&seen](const char* text) {
    QFile file(seen);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
  };

  WaylandPastePlatform platform;
  QSignalSpy fetched(&platform, &PastePlatform::transientTextFetched);
  ASSERT_FALSE(platform.setTransientText("hello"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return managerSaw("hello"); }, 5000));
  EXPECT_TRUE(offeredTypes().contains("x-kde-passwordManagerHint"));
  platform.beforeKeystroke();
  EXPECT_TRUE(fetched.isEmpty());
  EXPECT_EQ(pasteText(), "hello");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fetched.isEmpty(); }, 2000));
  EXPECT_TRUE(platform.holdsClipboard());
  EXPECT_TRUE(platform.restore(snapshotOf("before")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return managerSaw("before"); }, 5000));
  EXPECT_EQ(pasteText(), "before");
  manager.kill();
  manager.waitForFinished();
}

// What a browser copies comes with several types; the restore puts every one back.
TEST_F(WaylandClipboardTest, TheRestorePutsBackEveryType) {
  const PasteboardSnapshot before{
      {{{"text/html", "<b>before</b>", "text/html", 8}, {kTextType, "before", kTextType, 8}}}};
  WaylandPastePlatform platform;
  ASSERT_FALSE(platform.setTransientText("hello"));
  ASSERT_TRUE(platform.restore(before));
  EXPECT_EQ(pasteText("text/html"), "<b>before</b>");
  EXPECT_EQ(pasteText(), "before");
  EXPECT_EQ(platform.snapshot(), before);
}

// A process that ends while its content is on the clipboard (`murmelo paste`) leaves a
// background copy serving it until another client copies.
TEST_F(WaylandClipboardTest, ContentOutlivesTheProcessThatOffersIt) {
  {
    WaylandPastePlatform platform;
    ASSERT_FALSE(platform.setTransientText("hello"));
    ASSERT_TRUE(platform.restore(snapshotOf("before")));
    ASSERT_TRUE(platform.keepServingAfterExit());
  }
  EXPECT_EQ(pasteText(), "before");
  ASSERT_TRUE(runTool("wl-copy", {"--type", kTextType}, "copied later"));
  EXPECT_EQ(pasteText(), "copied later");
  // Another client's content, read through the compositor for the next snapshot.
  const PasteboardSnapshot snapshot = WaylandPastePlatform().snapshot();
  ASSERT_EQ(snapshot.items.size(), 1);
  EXPECT_TRUE(snapshot.items.first().contains({kTextType, "copied later", kTextType, 8}));
}

// A clipboard owner may offer any amount: the snapshot keeps what fits in its limit and
// leaves the rest out, rather than hold a whole video in memory until the restore.
TEST_F(WaylandClipboardTest, TheSnapshotLeavesOutWhatIsOverItsLimit) {
  const struct {
    qsizetype size;
    bool kept;
  } cases[] = {{1024, true}, {PasteboardSnapshot::kByteLimit + 1, false}};
  for (const auto& c : cases) {
    const QString type = QStringLiteral("application/x-murmelo-test");
    ASSERT_TRUE(runTool("wl-copy", {"--type", type}, QByteArray(c.size, 'a'))) << c.size;
    WaylandPastePlatform platform;
    const PasteboardSnapshot snapshot = platform.snapshot();
    qsizetype kept = 0;
    for (const auto& item : snapshot.items) {
      for (const auto& entry : item) kept += entry.type == type ? entry.data.size() : 0;
    }
    EXPECT_EQ(kept, c.kept ? c.size : 0) << c.size;
  }
}

}  // namespace
}  // namespace murmelo
