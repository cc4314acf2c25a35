/*
 * Checks two small services against temporary files: Sounds must play each cue only when its
 * preference allows it, and LaunchAtLogin must write, remove or keep its autostart entry to match
 * the request. A RecordingPlayer stands in for the speaker and keeps each cue in the order it was
 * asked for. The LaunchAtLogin cases seed the entry first and compare its bytes before and after
 * the call, so a test can tell a real rewrite from a call that left the file alone.
 */
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Sounds.h"
#include "platform/autostart/LaunchAtLogin.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Keeps every cue passed to play, in call order, so a test can compare the whole sequence with one
// EXPECT_EQ.
struct RecordingPlayer : SoundPlayer {
  std::vector<SoundCue> played;
  void play(SoundCue cue) override { played.push_back(cue); }
};

TEST(Sounds, EachCueFollowsItsPreference) {
  struct Case {
    bool onStart, onPaste;
    std::vector<SoundCue> expected;
  };
  const std::vector<Case> cases = {
      {false, false, {}},
      {true, false, {SoundCue::start}},
      {false, true, {SoundCue::pasted}},
      {true, true, {SoundCue::start, SoundCue::pasted}},
  };
  QTemporaryDir dir;
  Preferences preferences(dir.filePath("preferences.json"));
  // The same Preferences is reused, and each pass sets both keys, so nothing left over from the
  // previous case can decide the result.
  for (const Case& c : cases) {
    preferences.set(keys::hotkeySoundOnStart, c.onStart);
    preferences.set(keys::playSoundOnPaste, c.onPaste);
    RecordingPlayer player;
    Sounds sounds(preferences, player);
    sounds.playStartSound();
    sounds.playPastedSound();
    // The start sound is always asked for before the pasted sound, so with both switched on the
    // expected order is start, then pasted.
    EXPECT_EQ(player.played, c.expected) << c.onStart << c.onPaste;
  }
}

TEST(LaunchAtLogin, MatchesTheRequestAndLeavesAUserChoiceAlone) {
  enum class Entry { none, ours, turnedOffByUser };
  struct Case {
    const char* name;
    Entry before;
    bool enable;
    LaunchAtLogin::Status after;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {"register", Entry::none, true, LaunchAtLogin::Status::enabled, true},
      {"register again", Entry::ours, true, LaunchAtLogin::Status::enabled, false},
      {"unregister", Entry::ours, false, LaunchAtLogin::Status::notRegistered, true},
      {"unregister when absent", Entry::none, false, LaunchAtLogin::Status::notRegistered, false},
      {"user turned it off", Entry::turnedOffByUser, false, LaunchAtLogin::Status::requiresApproval,
       false},
      {"turn back on", Entry::turnedOffByUser, true, LaunchAtLogin::Status::enabled, true},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so every case begins with no autostart file.
    QTemporaryDir dir;
    LaunchAtLogin login(dir.filePath("autostart"), "/usr/bin/murmelo");
    // The entry is created through setEnabled(true). An extra line is then appended: Hidden=true
    // makes it look switched off by the user, and the marker line makes any rewrite show up as
    // changed bytes.
    if (c.before != Entry::none) {
      login.setEnabled(true);
      QFile file(login.entryPath());
      ASSERT_TRUE(file.open(QIODevice::Append));
      file.write(c.before == Entry::turnedOffByUser ? "Hidden=true\n" : "X-Marker=1\n");
    }
    // Reads the entry as it is before the call. A file that cannot be opened counts as empty, so
    // "register" compares new content against an empty array.
    const QByteArray before = [&] {
      QFile file(login.entryPath());
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    login.setEnabled(c.enable);
    EXPECT_EQ(login.status(), c.after) << c.name;
    QFile file(login.entryPath());
    const QByteArray after = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // A rewrite is judged only by the bytes. For example, in "register again" the marker line must
    // still be there, so after equals before and rewritten is false.
    EXPECT_EQ(after != before, c.rewritten) << c.name;
  }
}

TEST(LaunchAtLogin, ProgramPathStaysOneArgument) {
  QTemporaryDir dir;
  // The path holds a space, a double quote, a dollar sign, a backtick, a backslash and a percent
  // sign, which are all characters the Exec line must escape or quote.
  LaunchAtLogin login(dir.filePath("autostart"), "/opt/my apps/a\"b$c`d\\e%f");
  login.setEnabled(true);
  QFile file(login.entryPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString contents = QString::fromUtf8(file.readAll());
  // The expected line wraps the path in double quotes, puts an escaped backslash before the quote,
  // the dollar, the backtick and the backslash, and doubles the percent sign.
  EXPECT_TRUE(contents.contains("\nExec=\"/opt/my apps/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"))
      << contents.toStdString();
}

}  // namespace
}  // namespace murmelo
