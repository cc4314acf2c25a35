#include "text/PasteService.h"

#include "platform/clipboard/KeystrokeRoute.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

// An in-memory clipboard that records what the service did, and when.
class FakePlatform : public PastePlatform {
 public:
  PasteboardSnapshot content;
  bool ours = false;
  FrontApplication front{"Text Editor", "org.example.Editor"};
  std::optional<PasteError> transientError;
  std::optional<PasteError> chordError;
  bool restoreFails = false;
  QList<PasteChord> chords;
  QList<PasteboardSnapshot> restores;
  qint64 restoredAtMs = -1;
  QElapsedTimer clock;

  static PasteboardSnapshot text(const QString& text) {
    return {{{{"UTF8_STRING", text.toUtf8(), "UTF8_STRING", 8}}}};
  }

  int snapshots = 0;

  PasteboardSnapshot snapshot() override {
    ++snapshots;
    return content;
  }
  std::optional<PasteError> setTransientText(const QString& text) override {
    if (transientError) return transientError;
    content = FakePlatform::text(text);
    ours = true;
    return std::nullopt;
  }
  bool holdsClipboard() const override { return ours; }
  bool restore(const PasteboardSnapshot& snapshot) override {
    if (restoreFails) return false;
    content = snapshot;
    restores.append(snapshot);
    restoredAtMs = clock.elapsed();
    return true;
  }
  std::optional<PasteError> sendPasteChord(PasteChord chord) override {
    chords.append(chord);
    return chordError;
  }
  FrontApplication frontApplication() override { return front; }
  int handOvers = 0;
  bool keepServingAfterExit() override {
    ++handOvers;
    return false;
  }

  // What another client does at `ms` after the paste.
  void fetchAt(int ms) {
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this] { emit transientTextFetched(); });
  }
  void copyAt(int ms, const QString& copied) {
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, copied] {
      content = text(copied);
      ours = false;
      emit clipboardTaken();
    });
  }
};

constexpr PasteService::Timing kTiming{50ms, 400ms};

// Queues a paste and waits for its keystroke (or its failure).
std::optional<PasteError> pasteNow(PasteService& service, const QString& text) {
  std::optional<PasteService::Outcome> outcome;
  service.paste(text, [&](const PasteService::Outcome& o) { outcome = o; });
  if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 2000)) {
    ADD_FAILURE() << "the paste never ended";
    return PasteError::eventPostFailed;
  }
  return outcome->error;
}

TEST(PasteService, RestoresOnlyAfterTheTargetFetchedAndNotTooEarly) {
  const struct {
    const char* what;
    int fetchAtMs;  // -1: the target never reads it
    qint64 notBeforeMs;
  } cases[] = {
      {"fetched at once: restore at the earliest time", 5, 50},
      {"fetched late: restore right after it", 200, 200},
      {"never fetched: restore at the latest time", -1, 400},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.content = FakePlatform::text("before");
    PasteService service(platform, kTiming);
    QSignalSpy finished(&service, &PasteService::restoreFinished);
    platform.clock.start();
    if (c.fetchAtMs >= 0) platform.fetchAt(c.fetchAtMs);
    ASSERT_FALSE(pasteNow(service, "hello")) << c.what;
    EXPECT_EQ(platform.content, FakePlatform::text("hello")) << c.what;
    ASSERT_TRUE(finished.wait(2000)) << c.what;
    EXPECT_TRUE(finished.first().first().toBool()) << c.what;
    EXPECT_GE(platform.restoredAtMs, c.notBeforeMs) << c.what;
    EXPECT_LT(platform.restoredAtMs, c.notBeforeMs + 300) << c.what;
    EXPECT_EQ(platform.content, FakePlatform::text("before")) << c.what;
    EXPECT_FALSE(service.isRestorePending()) << c.what;
  }
}

TEST(PasteService, KeepsWhatAnotherClientCopiedMeanwhile) {
  // Copied after the target read the text but before the earliest restore, or while the
  // target is still busy.
  for (const auto& [fetchAtMs, copyAtMs] : {std::pair{5, 10}, std::pair{-1, 100}}) {
    FakePlatform platform;
    platform.content = FakePlatform::text("before");
    PasteService service(platform, kTiming);
    QSignalSpy finished(&service, &PasteService::restoreFinished);
    if (fetchAtMs >= 0) platform.fetchAt(fetchAtMs);
    platform.copyAt(copyAtMs, "copied meanwhile");
    ASSERT_FALSE(pasteNow(service, "hello"));
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(platform.restores.isEmpty()) << copyAtMs;
    EXPECT_EQ(platform.content, FakePlatform::text("copied meanwhile"));
  }
}

TEST(PasteService, ChecksOwnershipBeforeRestoring) {
  // A platform that cannot report the take-over still must not restore over it.
  FakePlatform platform;
  PasteService service(platform, kTiming);
  QSignalSpy finished(&service, &PasteService::restoreFinished);
  ASSERT_FALSE(pasteNow(service, "hello"));
  platform.ours = false;
  ASSERT_TRUE(finished.wait(2000));
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_TRUE(platform.restores.isEmpty());
}

TEST(PasteService, AnEmptyClipboardIsEmptyAgain) {
  FakePlatform platform;
  PasteService service(platform, kTiming);
  QSignalSpy finished(&service, &PasteService::restoreFinished);
  ASSERT_FALSE(pasteNow(service, "hello"));
  ASSERT_TRUE(finished.wait(2000));
  ASSERT_EQ(platform.restores.size(), 1);
  EXPECT_TRUE(platform.restores.first().isEmpty());
}

TEST(PasteService, TerminalsGetControlShiftV) {
  const struct {
    QString windowClass;
    PasteChord chord;
  } cases[] = {
      {"XTerm", PasteChord::controlShiftV},
      {"org.wezfurlong.wezterm", PasteChord::controlShiftV},
      {"Gnome-terminal", PasteChord::controlShiftV},
      {"kitty", PasteChord::controlShiftV},
      {"firefox", PasteChord::controlV},
      {"", PasteChord::controlV},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.front.identifier = c.windowClass;
    PasteService service(platform, kTiming);
    ASSERT_FALSE(pasteNow(service, "hello"));
    EXPECT_EQ(platform.chords, QList{c.chord}) << c.windowClass.toStdString();
  }
}

// On Wayland the clipboard's platform (XWayland's) sees no native window: the desktop
// service that types the keystroke names the window in front, and a terminal there gets
// Ctrl+Shift+V; where that service cannot tell, the inner platform's answer stands.
TEST(PasteService, AKeystrokeRouteThatSeesTheFrontWindowGivesTerminalsControlShiftV) {
  const struct {
    QString routeSees;
    std::vector<int> keys;  // Linux key codes, + down, - up
  } cases[] = {
      {"foot", {29, 42, 47, -47, -42, -29}},
      {"org.gnome.Console", {29, 42, 47, -47, -42, -29}},
      {"org.gnome.TextEditor", {29, 47, -47, -29}},
      {"", {29, 47, -47, -29}},  // the inner platform's editor
  };
  for (const auto& c : cases) {
    auto inner = std::make_unique<FakePlatform>();
    std::vector<int> keys;
    KeystrokeRoute route(std::move(inner), "test keyboard", [&](int code, bool down, QString&) {
      keys.push_back(down ? code : -code);
      return true;
    });
    route.setFrontApplication([&] { return FrontApplication{c.routeSees, c.routeSees}; });
    PasteService service(route, kTiming);
    ASSERT_FALSE(pasteNow(service, "hello"));
    EXPECT_EQ(keys, c.keys) << c.routeSees.toStdString();
  }
}

// When the desktop's keyboard fails, XTest through XWayland reaches X11 windows only: with a
// Wayland window in front (no X11 one active) the paste fails, and the words stay on the
// clipboard, instead of a keystroke nobody receives being reported as a paste.
TEST(PasteService, AKeystrokeThatCannotReachTheFrontWindowIsAFailure) {
  for (const QString& x11Front : {QString(), QStringLiteral("XTerm")}) {
    auto inner = std::make_unique<FakePlatform>();
    inner->front = {x11Front, x11Front};
    FakePlatform* x11 = inner.get();
    KeystrokeRoute route(std::move(inner), "test keyboard", [](int, bool, QString& why) {
      why = "the keyboard went away";
      return false;
    });
    route.setInnerReachesOnlyX11Windows(true);
    PasteService service(route, kTiming);
    const std::optional<PasteError> error = pasteNow(service, "hello");
    EXPECT_EQ(error.has_value(), x11Front.isEmpty()) << x11Front.toStdString();
    EXPECT_EQ(x11->chords.size(), x11Front.isEmpty() ? 0 : 1) << x11Front.toStdString();
    EXPECT_EQ(x11->content, FakePlatform::text("hello"));
  }
}

// Quitting right after a paste: the user's clipboard is put back at once, not left with the
// transcript, and handed to whatever keeps it alive after this process.
TEST(PasteService, QuittingRestoresAtOnceAndHandsTheClipboardOver) {
  FakePlatform platform;
  platform.content = FakePlatform::text("before");
  PasteService service(platform, kTiming);
  ASSERT_FALSE(pasteNow(service, "hello"));
  service.handOverBeforeExit();
  EXPECT_EQ(platform.content, FakePlatform::text("before"));
  EXPECT_FALSE(service.isRestorePending());
  EXPECT_EQ(platform.handOvers, 1);
}

TEST(PasteService, FailuresLeaveTheTextOnTheClipboard) {
  for (const PasteError error : {PasteError::noEventSource, PasteError::eventPostFailed}) {
    FakePlatform platform;
    platform.content = FakePlatform::text("before");
    platform.chordError = error;
    PasteService service(platform, kTiming);
    QSignalSpy finished(&service, &PasteService::restoreFinished);
    EXPECT_EQ(pasteNow(service, "hello"), error);
    EXPECT_FALSE(service.isRestorePending());
    EXPECT_FALSE(finished.wait(500));
    EXPECT_EQ(platform.content, FakePlatform::text("hello"));
  }
  FakePlatform platform;
  platform.transientError = PasteError::clipboardUnavailable;
  PasteService service(platform, kTiming);
  EXPECT_EQ(pasteNow(service, "hello"), PasteError::clipboardUnavailable);
  EXPECT_TRUE(platform.chords.isEmpty());
}

TEST(PasteService, ASecondPasteBeforeTheRestoreKeepsTheUsersClipboard) {
  FakePlatform platform;
  platform.content = FakePlatform::text("before");
  PasteService service(platform, kTiming);
  QSignalSpy finished(&service, &PasteService::restoreFinished);
  ASSERT_FALSE(pasteNow(service, "first"));
  ASSERT_FALSE(pasteNow(service, "second"));
  ASSERT_TRUE(finished.wait(2000));
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(platform.restores, QList{FakePlatform::text("before")});
}

// A transcript that finishes while another is being pasted: the clipboard must hold each
// text when its own keystroke goes out. A paste that waited inside the settle before the
// keystroke let the second paste run there, so the first keystroke pasted the second text
// and the first text was lost.
TEST(PasteService, PastesThatOverlapGoOutInOrderEachWithItsOwnText) {
  const struct {
    const char* what;
    int secondAtMs;  // after the first paste was asked for; -1: in the same turn
  } cases[] = {
      {"while the first saves the clipboard", -1},
      {"while the first's clipboard settles", 30},
      {"after the first's keystroke, before its read", 150},
  };
  for (const auto& c : cases) {
    auto inner = std::make_unique<FakePlatform>();
    inner->content = FakePlatform::text("before");
    FakePlatform* clipboard = inner.get();
    QStringList received;  // the clipboard's text at each V key press
    KeystrokeRoute route(
        std::move(inner), "test keyboard",
        [&](int code, bool down, QString&) {
          if (code == 47 && down) received << clipboard->content.items.value(0).value(0).data;
          return true;
        },
        100ms);
    PasteService service(route, kTiming);
    QSignalSpy finished(&service, &PasteService::restoreFinished);
    QStringList done;
    const auto pasteLogged = [&](const QString& text) {
      service.paste(text, [&done, text](const PasteService::Outcome& outcome) {
        done << (outcome.error ? "failed " : "") + text;
      });
    };
    pasteLogged("first");
    if (c.secondAtMs < 0)
      pasteLogged("second");
    else
      QTimer::singleShot(c.secondAtMs, [&] { pasteLogged("second"); });
    ASSERT_TRUE(finished.wait(3000)) << c.what;
    EXPECT_EQ(received, (QStringList{"first", "second"})) << c.what;
    EXPECT_EQ(done, (QStringList{"first", "second"})) << c.what;
    EXPECT_EQ(clipboard->content, FakePlatform::text("before")) << c.what;
    EXPECT_EQ(clipboard->snapshots, 1) << c.what;
    EXPECT_TRUE(service.isIdle()) << c.what;
  }
}

// The second paste fails: the first one's restore still gives the user's clipboard back.
TEST(PasteService, AFailedSecondPasteStillRestoresTheUsersClipboard) {
  for (const bool chordFails : {true, false}) {
    FakePlatform platform;
    platform.content = FakePlatform::text("before");
    PasteService service(platform, kTiming);
    QSignalSpy finished(&service, &PasteService::restoreFinished);
    ASSERT_FALSE(pasteNow(service, "first"));
    platform.fetchAt(0);
    (chordFails ? platform.chordError : platform.transientError) = PasteError::eventPostFailed;
    EXPECT_TRUE(pasteNow(service, "second"));
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(2000)) << chordFails;
    EXPECT_TRUE(finished.at(0).at(0).toBool()) << chordFails;
    EXPECT_EQ(platform.content, FakePlatform::text("before")) << chordFails;
  }
}

TEST(PasteService, AFailedRestoreIsReportedAsOne) {
  FakePlatform platform;
  platform.content = FakePlatform::text("before");
  platform.restoreFails = true;
  PasteService service(platform, kTiming);
  QSignalSpy finished(&service, &PasteService::restoreFinished);
  ASSERT_FALSE(pasteNow(service, "hello"));
  platform.fetchAt(0);
  ASSERT_TRUE(finished.wait(2000));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
}

}  // namespace
}  // namespace murmelo
