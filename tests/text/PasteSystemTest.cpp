// Pastes into real windows on a private X server (tests/support/with-xvfb.sh): a Qt text
// field owning a clipboard of several types, xterm, and the `murmelo paste` command, with
// xclip and xdotool as the other clients.
#include "platform/clipboard/KeystrokeRoute.h"
#include "platform/clipboard/X11PastePlatform.h"
#include "text/PasteService.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>

namespace murmelo {
namespace {

struct ToolResult {
  int exitCode = -1;
  QByteArray output;
};

// Runs a tool while this process's event loop keeps going: the tool may be asking us for
// the clipboard.
ToolResult runTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  process.start(program, args);
  process.write(input);
  process.closeWriteChannel();
  loop.exec();
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit) return {};
  return {process.exitCode(), process.readAllStandardOutput()};
}

std::optional<QByteArray> clipboard(const QString& type) {
  const ToolResult result = runTool("xclip", {"-selection", "clipboard", "-o", "-t", type});
  if (result.exitCode != 0) return std::nullopt;
  return result.output;
}

void copyWithXclip(const QByteArray& text) {
  QProcess::startDetached("sh", {"-c",
                                 "printf %s \"$0\" | xclip -selection clipboard -i "
                                 ">/dev/null 2>&1",
                                 QString::fromUtf8(text)});
}

// The Qt window of PasteTestWindow.cpp, driven through its standard input.
class TestWindow {
 public:
  TestWindow() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(PASTE_TEST_WINDOW, QStringList{});
    const QString ready = readLine();
    windowId_ = ready.section(u' ', 1);
    started_ = ready.startsWith(u"ready ");
  }
  ~TestWindow() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished();
  }

  bool started() const { return started_; }
  QString ask(const QString& command) {
    send(command);
    return readLine();
  }
  void send(const QString& command) {
    process_.write((command + "\n").toUtf8());
    process_.waitForBytesWritten();
  }
  QString text() { return ask("text").mid(5); }
  bool focus() { return runTool("xdotool", {"windowfocus", "--sync", windowId_}).exitCode == 0; }

 private:
  QString readLine() {
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine() && clock.elapsed() < 10000) process_.waitForReadyRead(100);
    return QString::fromUtf8(process_.readLine()).chopped(1);
  }

  QProcess process_;
  QString windowId_;
  bool started_ = false;
};

class PasteSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run me under with-xvfb.sh";
    // What the user had copied: text, rich text and an image large enough to travel in
    // INCR pieces.
    QByteArray image("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 150'000; ++i) {
      const quint32 word = QRandomGenerator::global()->generate();
      image.append(reinterpret_cast<const char*>(&word), 4);
    }
    types_ = {{"text/plain", "what the user copied"},
              {"text/html", "<b>what</b> the user copied"},
              {"image/png", image}};
    for (const auto& [type, data] : types_) {
      QFile file(dir_.filePath(QString(type).replace(u'/', u'_')));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(data);
    }
  }

  void expectUsersClipboardBack() {
    for (const auto& [type, data] : types_) {
      const auto now = clipboard(type);
      ASSERT_TRUE(now) << type.toStdString();
      EXPECT_TRUE(*now == data) << type.toStdString() << ": " << now->left(40).toStdString();
    }
  }

  bool pasteAndWait(PastePlatform& platform, const QString& text, bool expectRestored) {
    PasteService service(platform);
    QSignalSpy finished(&service, &PasteService::restoreFinished);
    service.paste(text, [](const PasteService::Outcome& outcome) {
      if (outcome.error) ADD_FAILURE() << describe(*outcome.error).toStdString();
    });
    if (!finished.wait(5000)) return false;
    EXPECT_EQ(finished.first().first().toBool(), expectRestored);
    return true;
  }

  QTemporaryDir dir_;
  QList<std::pair<QString, QByteArray>> types_;
};

TEST_F(PasteSystemTest, PastesIntoTheFieldAndPutsEveryTypeBack) {
  const struct {
    const char* what;
    int busyMs;            // the target is busy this long when the chord arrives
    QString heldModifier;  // still held from the push-to-talk key
  } cases[] = {
      {"a quick target", 0, {}},
      {"a target slower than the earliest restore", 400, {}},
      {"the hotkey still held", 0, "alt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    X11PastePlatform platform;
    ASSERT_TRUE(platform.isConnected());
    TestWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.ask("own " + dir_.path()), "owned");
    ASSERT_TRUE(window.focus());
    if (!c.heldModifier.isEmpty()) runTool("xdotool", {"keydown", c.heldModifier});
    if (c.busyMs > 0) {
      ASSERT_EQ(window.ask("slow-paste " + QString::number(c.busyMs)), "slow");
    }
    const FrontApplication front = platform.frontApplication();
    EXPECT_FALSE(front.identifier.isEmpty());
    EXPECT_FALSE(isTerminalWindowClass(front.identifier));

    ASSERT_TRUE(pasteAndWait(platform, "hello", true));
    EXPECT_EQ(window.text(), "hello");
    expectUsersClipboardBack();
    if (!c.heldModifier.isEmpty()) runTool("xdotool", {"keyup", c.heldModifier});
  }
}

// A transcript that finishes while the previous one is being pasted, through a keystroke
// route that lets XWayland's clipboard settle first (as on GNOME): both reach the field, in
// order, and the user's clipboard comes back once.
TEST_F(PasteSystemTest, OverlappingPastesReachTheFieldInOrder) {
  auto x11 = std::make_unique<X11PastePlatform>();
  ASSERT_TRUE(x11->isConnected());
  X11PastePlatform* keyboard = x11.get();
  KeystrokeRoute route(
      std::move(x11), "XTest",
      [keyboard](int code, bool down, QString&) {
        if (code == 47 && down) return !keyboard->sendPasteChord(PasteChord::controlV);
        return true;
      },
      std::chrono::milliseconds(300));
  TestWindow window;
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.ask("own " + dir_.path()), "owned");
  ASSERT_TRUE(window.focus());

  PasteService service(route);
  QSignalSpy finished(&service, &PasteService::restoreFinished);
  QStringList failures;
  const auto paste = [&](const QString& text) {
    service.paste(text, [&failures](const PasteService::Outcome& outcome) {
      if (outcome.error) failures << describe(*outcome.error);
    });
  };
  paste("first ");
  QTimer::singleShot(100, [&] { paste("second"); });  // inside the first one's settle
  ASSERT_TRUE(finished.wait(8000));
  EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
  EXPECT_EQ(window.text(), "first second");
  EXPECT_EQ(finished.size(), 1);
  expectUsersClipboardBack();
}

TEST_F(PasteSystemTest, KeepsWhatTheUserCopiesDuringThePaste) {
  X11PastePlatform platform;
  TestWindow window;
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.ask("own " + dir_.path()), "owned");
  ASSERT_EQ(window.ask("copy-on-paste copied meanwhile"), "armed");
  ASSERT_TRUE(window.focus());
  ASSERT_TRUE(pasteAndWait(platform, "hello", false));
  EXPECT_EQ(window.text(), "hello");
  QTest::qWait(1200);  // past the latest restore: nothing may come back
  EXPECT_EQ(clipboard("UTF8_STRING").value_or("(empty)"), "copied meanwhile");
}

// GNOME's clipboard manager reads each new selection the moment it appears, before the paste
// keystroke: that read is not the target's and is not reported (the restore would come
// before a slow target reads, which would then paste the user's old clipboard); every read
// after the keystroke is.
TEST_F(PasteSystemTest, OnlyReadsAfterTheKeystrokeAreReported) {
  X11PastePlatform platform;
  QSignalSpy fetched(&platform, &PastePlatform::transientTextFetched);
  ASSERT_FALSE(platform.setTransientText("hello"));
  EXPECT_EQ(clipboard("UTF8_STRING").value_or("(empty)"), "hello");
  QTest::qWait(100);
  EXPECT_TRUE(fetched.isEmpty());
  platform.beforeKeystroke();
  for (const char* reader : {"paste target", "a second reader"}) {
    const qsizetype before = fetched.size();
    EXPECT_EQ(clipboard("UTF8_STRING").value_or("(empty)"), "hello") << reader;
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetched.size() > before; }, 2000)) << reader;
  }
}

// A clipboard owner may offer any amount, in pieces (INCR): the snapshot keeps what fits in
// its limit and leaves the rest out, rather than hold it all in memory until the restore.
TEST_F(PasteSystemTest, TheSnapshotLeavesOutWhatIsOverItsLimit) {
  QTemporaryDir dir;
  const struct {
    qsizetype size;
    bool kept;
  } cases[] = {{1024, true}, {PasteboardSnapshot::kByteLimit + 1, false}};
  for (const auto& c : cases) {
    // A type of its own per case: the first case's owner must not answer for the second.
    const QString type = QStringLiteral("application/x-murmelo-test-%1").arg(c.size);
    const QString file = dir.filePath(QString::number(c.size));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(c.size, 'a'));
    out.close();
    QProcess::startDetached(
        "sh", {"-c", "xclip -selection clipboard -t \"$1\" -i \"$0\" >/dev/null 2>&1", file, type});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return clipboard("TARGETS").value_or("").contains(type.toUtf8()); }, 5000));
    X11PastePlatform platform;
    const PasteboardSnapshot snapshot = platform.snapshot();
    qsizetype kept = 0;
    for (const auto& item : snapshot.items) {
      for (const auto& entry : item) {
        if (entry.type == type) kept += entry.data.size();
      }
    }
    EXPECT_EQ(kept, c.kept ? c.size : 0) << c.size;
  }
}

// Another client of the X server that takes the clipboard the moment it is asked to, with
// no event of ours in between.
class RacingCopier {
 public:
  RacingCopier() : connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "CLIPBOARD";
    auto* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    clipboard_ = atom ? atom->atom : XCB_NONE;
    free(atom);
  }
  ~RacingCopier() { xcb_disconnect(connection_); }

  // Takes the clipboard and waits until the server has done it.
  void copy() {
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  bool ownsClipboard() {
    auto* owner = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
    const bool ours = owner && owner->owner == window_;
    free(owner);
    return ours;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE;
};

// A copy the X server has taken in but whose notice we have not read when the restore runs:
// the restore must not take the clipboard back over it, with or without content to restore.
TEST_F(PasteSystemTest, ACopyJustBeforeTheRestoreIsKept) {
  for (const bool empty : {false, true}) {
    X11PastePlatform platform;
    ASSERT_TRUE(platform.isConnected());
    ASSERT_FALSE(platform.setTransientText("hello"));
    RacingCopier copier;
    copier.copy();
    const PasteboardSnapshot snapshot =
        empty ? PasteboardSnapshot{}
              : PasteboardSnapshot{{{{"UTF8_STRING", "before", "UTF8_STRING", 8}}}};
    EXPECT_FALSE(platform.restore(snapshot)) << empty;
    EXPECT_TRUE(copier.ownsClipboard()) << empty;
  }
}

TEST_F(PasteSystemTest, AnEmptyClipboardIsEmptyAfterwards) {
  X11PastePlatform platform;
  TestWindow window;
  ASSERT_TRUE(window.started());
  ASSERT_TRUE(window.focus());
  ASSERT_FALSE(clipboard("TARGETS"));
  ASSERT_TRUE(pasteAndWait(platform, "hello", true));
  EXPECT_EQ(window.text(), "hello");
  EXPECT_FALSE(clipboard("TARGETS"));
}

TEST_F(PasteSystemTest, TerminalsReceiveControlShiftV) {
  X11PastePlatform platform;
  const QString received = dir_.filePath("received");
  // xterm leaves Ctrl+Shift+V unbound; this binding is what terminal users have.
  QProcess terminal;
  terminal.start("xterm", {"-name", "murmelotestterm", "-xrm",
                           "XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                           "insert-selection(CLIPBOARD)",
                           "-e", "sh", "-c", "stty raw -echo; head -c 5 > \"$0\"", received});
  const ToolResult found =
      runTool("xdotool", {"search", "--sync", "--onlyvisible", "--classname", "murmelotestterm"});
  ASSERT_EQ(found.exitCode, 0);
  const QString windowId = QString::fromUtf8(found.output).section(u'\n', 0, 0);
  ASSERT_EQ(runTool("xdotool", {"windowfocus", "--sync", windowId}).exitCode, 0);
  EXPECT_EQ(platform.frontApplication().identifier, "XTerm");

  ASSERT_TRUE(pasteAndWait(platform, "hello", true));
  // xterm asks us for the text: keep serving while waiting.
  for (int i = 0; i < 100 && terminal.state() != QProcess::NotRunning; ++i) QTest::qWait(50);
  QFile file(received);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "hello");
}

TEST_F(PasteSystemTest, TheCommandLeavesTheClipboardServedWhenItEnds) {
  TestWindow window;
  ASSERT_TRUE(window.started());
  ASSERT_EQ(window.ask("own " + dir_.path()), "owned");
  ASSERT_TRUE(window.focus());
  const ToolResult command = runTool(MURMELO_EXECUTABLE, {"paste", "hello", "world"});
  EXPECT_EQ(command.exitCode, 0);
  EXPECT_EQ(window.text(), "hello world");
  expectUsersClipboardBack();
  // The background owner steps aside for the next copy.
  copyWithXclip("next copy");
  QByteArray now;
  for (int i = 0; i < 50 && now != "next copy"; ++i) {
    QTest::qWait(100);
    now = clipboard("UTF8_STRING").value_or("(empty)");
  }
  EXPECT_EQ(now, "next copy");
}

}  // namespace
}  // namespace murmelo
