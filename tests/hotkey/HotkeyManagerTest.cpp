#include "hotkey/HotkeyManager.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/keys/BoundTrigger.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t none = 0;
constexpr auto alt = modifier::alt;
constexpr auto super = modifier::super;

// One scripted step: time passes, then a modifier change arrives.
struct Step {
  int advanceMs;
  int64_t keycode;
  uint64_t flags;
};

struct Case {
  const char* name;
  const char* keyID;  // nullptr: preference absent
  bool toggleMode;
  std::vector<Step> steps;
  std::vector<std::string> expected;  // "down" or "up <ms>"
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class HotkeyManagerTest : public ::testing::TestWithParam<Case> {};

std::vector<std::string> runScript(const Case& c) {
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("prefs.json"));
  if (c.keyID) prefs.set(keys::hotkeyKeyID, QString(c.keyID));
  prefs.set(keys::hotkeyToggleMode, c.toggleMode);
  auto now = std::chrono::steady_clock::time_point{} + 1000h;
  HotkeyManager manager(prefs, nullptr, [&] { return now; });
  std::vector<std::string> seen;
  manager.onKeyDown = [&] { seen.push_back("down"); };
  manager.onKeyUp = [&](double held) {
    seen.push_back("up " + std::to_string(std::lround(held * 1000)));
  };
  for (const Step& step : c.steps) {
    now += std::chrono::milliseconds(step.advanceMs);
    manager.handle({step.keycode, step.flags});
  }
  return seen;
}

TEST_P(HotkeyManagerTest, ScriptedEvents) {
  EXPECT_EQ(runScript(GetParam()), GetParam().expected);
}

using namespace keycode;
INSTANTIATE_TEST_SUITE_P(
    Algorithm, HotkeyManagerTest,
    ::testing::Values(
        Case{"HoldReportsHeldSeconds",
             nullptr,
             false,
             {{0, leftAlt, alt}, {300, leftAlt, none}},
             {"down", "up 300"}},
        Case{"RepeatedDownAndUpCountOnce",
             nullptr,
             false,
             {{0, leftAlt, alt}, {50, leftAlt, alt}, {250, leftAlt, none}, {10, leftAlt, none}},
             {"down", "up 300"}},
        Case{"OtherKeyOfSameModifierIsIgnored",
             "left-option",
             false,
             {{0, rightAlt, alt}, {100, rightAlt, none}},
             {}},
        Case{"OtherModifiersNeverTrigger",
             nullptr,
             false,
             {{0, leftShift, modifier::shift},
              {10, leftCtrl, modifier::control | modifier::shift},
              {10, leftSuper, super}},
             {}},
        Case{"ReleaseWhileTwinHeldWaitsForMaskToClear",
             nullptr,
             false,
             {{0, leftAlt, alt},
              {0, rightAlt, alt},
              {100, leftAlt, alt},
              {100, rightAlt, none},
              {100, leftAlt, none}},
             {"down", "up 300"}},
        Case{"UnknownKeyIDMeansLeftOption",
             "caps-lock",
             false,
             {{0, leftAlt, alt}, {120, leftAlt, none}},
             {"down", "up 120"}},
        Case{"RightCommand",
             "right-command",
             false,
             {{0, leftSuper, super}, {10, rightSuper, super}, {90, rightSuper, none}},
             {"down", "up 90"}},
        Case{"ToggleStopsOnSecondPressNotItsRelease",
             nullptr,
             true,
             {{0, leftAlt, alt}, {100, leftAlt, none}, {900, leftAlt, alt}, {200, leftAlt, none}},
             {"down", "up 1000"}},
        Case{"ToggleIgnoresHeldRepeats",
             nullptr,
             true,
             {{0, leftAlt, alt}, {100, leftAlt, alt}, {100, leftAlt, none}, {100, leftAlt, alt}},
             {"down", "up 300"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Left and right keys of a modifier share its mask: the mask stays set while either is down,
// and the tracker reports every change of a modifier key and nothing for other keys.
TEST(ModifierTracker, TwinKeysShareOneMask) {
  const struct {
    int64_t keycode;
    bool down;
    std::optional<uint64_t> flags;  // nothing: no event
  } steps[] = {
      {keycode::leftAlt, true, alt},
      {keycode::rightAlt, true, alt},
      {keycode::leftAlt, false, alt},  // the right key still holds it
      {keycode::leftSuper, true, alt | super},
      {30, true, std::nullopt},  // the A key is no modifier
      {keycode::rightAlt, false, super},
      {keycode::rightSuper, true, super},
      {keycode::leftSuper, false, super},
      {keycode::rightSuper, false, none},
      {keycode::rightSuper, false, none},  // a repeated release changes nothing
  };
  ModifierTracker tracker;
  int step = 0;
  for (const auto& s : steps) {
    const std::optional<KeyEvent> event = tracker.update(s.keycode, s.down);
    ASSERT_EQ(event.has_value(), s.flags.has_value()) << "step " << step;
    if (event) {
      EXPECT_EQ(event->keycode, s.keycode) << "step " << step;
      EXPECT_EQ(event->flags, *s.flags) << "step " << step;
    }
    ++step;
  }
}

TEST(HotkeyManager, PreferenceChangesApplyAtTheNextEvent) {
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("prefs.json"));
  HotkeyManager manager(prefs, nullptr);
  int downs = 0, ups = 0;
  manager.onKeyDown = [&] { ++downs; };
  manager.onKeyUp = [&](double) { ++ups; };
  manager.handle({keycode::leftAlt, alt});
  prefs.set(keys::hotkeyToggleMode, true);  // mid-hold: the release is now a toggle release
  manager.handle({keycode::leftAlt, none});
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 0);
  prefs.set(keys::hotkeyKeyID, QString("right-option"));
  manager.handle({keycode::leftAlt, alt});   // no longer the configured key
  manager.handle({keycode::rightAlt, alt});  // starts a toggle dictation with the new key
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(ups, 0);
}

TEST(HotkeyManager, PausedIgnoresEverything) {
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("prefs.json"));
  HotkeyManager manager(prefs, nullptr);
  int calls = 0;
  manager.onKeyDown = [&] { ++calls; };
  manager.paused = true;
  manager.handle({keycode::leftAlt, alt});
  EXPECT_EQ(calls, 0);
}

// A source that records how often it was started and lets the test push events.
class ScriptedKeySource final : public KeySource {
 public:
  ScriptedKeySource(bool works, int* starts) : works_(works), starts_(starts) {}
  bool start(Handler handler) override {
    ++*starts_;
    handler_ = std::move(handler);
    return works_;
  }
  QString name() const override { return "scripted"; }
  QString lastError() const override { return "no keyboard"; }
  void setLostHandler(LostHandler handler) override { lost_ = std::move(handler); }
  bool bindsKey() const override { return binds; }
  Handler handler_;
  LostHandler lost_;
  bool binds = false;

 private:
  bool works_;
  int* starts_;
};

// A desktop-bound trigger (portal, shell extension) as the chosen key: held triggers repeat
// their press, and the key may be changed while the trigger is down.
TEST(BoundTrigger, RepeatsCountOnceAndTheReleaseNamesThePressedKey) {
  int64_t chosen = keycode::leftAlt;
  std::vector<KeyEvent> seen;
  BoundTrigger trigger([&] { return chosen; });
  trigger.setHandler([&](const KeyEvent& event) { seen.push_back(event); });
  trigger.release();
  trigger.press();
  trigger.press();
  chosen = keycode::rightSuper;
  trigger.release();
  trigger.release();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].keycode, keycode::leftAlt);
  EXPECT_EQ(seen[0].flags, alt);
  EXPECT_EQ(seen[1].keycode, keycode::leftAlt);
  EXPECT_EQ(seen[1].flags, none);
}

// A manager over working scripted sources, counting the sources made and started.
struct ScriptedManager {
  QTemporaryDir dir;
  Preferences prefs{dir.filePath("prefs.json")};
  int starts = 0, made = 0;
  bool sourcesBindKeys = false;
  ScriptedKeySource* source = nullptr;
  HotkeyManager manager{prefs, [this] {
                          ++made;
                          auto s = std::make_unique<ScriptedKeySource>(true, &starts);
                          s->binds = sourcesBindKeys;
                          source = s.get();
                          return s;
                        }};
};

// A key the desktop bound (portal, shell extension) is bound anew as soon as the hotkey tab
// names another: a hold of the old key ends there, and only sources that bind a key are
// replaced; one that sees every key just filters on the new one.
TEST(HotkeyManager, AChangedKeyIsBoundAgainAtOnce) {
  for (const bool binds : {true, false}) {
    ScriptedManager m;
    m.sourcesBindKeys = binds;
    std::vector<std::string> seen;
    m.manager.onKeyDown = [&] { seen.push_back("down"); };
    m.manager.onKeyUp = [&](double) { seen.push_back("up"); };
    ASSERT_FALSE(m.manager.install());
    m.source->handler_({keycode::leftAlt, alt});
    QCoreApplication::processEvents();
    m.prefs.set(keys::hotkeyKeyID, QStringLiteral("right-command"));
    EXPECT_EQ(m.made, binds ? 2 : 1) << binds;
    EXPECT_TRUE(m.manager.isInstalled());
    m.source->handler_({keycode::rightSuper, super});
    QCoreApplication::processEvents();
    const std::vector<std::string> expected =
        binds ? std::vector<std::string>{"down", "up", "down"} : std::vector<std::string>{"down"};
    EXPECT_EQ(seen, expected) << binds;
  }
}

TEST(HotkeyManager, InstallCreatesOneSourceAndDeliversEventsLater) {
  ScriptedManager m;
  HotkeyManager& manager = m.manager;
  int downs = 0;
  manager.onKeyDown = [&] { ++downs; };
  EXPECT_FALSE(manager.install());
  EXPECT_FALSE(manager.install());
  EXPECT_EQ(m.made, 1);
  EXPECT_EQ(m.starts, 1);
  m.source->handler_({keycode::leftAlt, alt});
  EXPECT_EQ(downs, 0);  // never handled inside the source's callback
  QCoreApplication::processEvents();
  EXPECT_EQ(downs, 1);
}

// A desktop service that goes away mid-hold: the recording ends with the key's release,
// then the manager lets go of the dead source and can be installed again.
TEST(HotkeyManager, LostSourceReleasesTheKeyThenUninstalls) {
  ScriptedManager m;
  HotkeyManager& manager = m.manager;
  std::vector<std::string> seen;
  manager.onKeyDown = [&] { seen.push_back("down"); };
  manager.onKeyUp = [&](double) { seen.push_back("up"); };
  manager.onSourceLost = [&](const QString& why) { seen.push_back("lost " + why.toStdString()); };
  ASSERT_FALSE(manager.install());
  m.source->handler_({keycode::leftAlt, alt});
  m.source->handler_({keycode::leftAlt, none});
  m.source->lost_("the portal went away");
  EXPECT_TRUE(manager.isInstalled());  // never torn down inside the source's callback
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "lost the portal went away"}));
  EXPECT_FALSE(manager.isInstalled());
  EXPECT_EQ(manager.sourceDescription(), "the portal went away");
  EXPECT_FALSE(manager.install());
  EXPECT_EQ(m.made, 2);
}

TEST(HotkeyManager, InstallFailsWhenNoSourceCanObserveKeys) {
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("prefs.json"));
  int starts = 0;
  HotkeyManager manager(prefs, [&] { return std::make_unique<ScriptedKeySource>(false, &starts); });
  EXPECT_EQ(manager.install(), HotkeyError::watchFailed);
  EXPECT_FALSE(manager.isInstalled());
  EXPECT_EQ(manager.sourceDescription(), "no keyboard");
}

// A source whose desktop binds a chord for the key, and says which.
class ChordKeySource final : public KeySource {
 public:
  ChordKeySource(bool works, QString trigger) : works_(works), trigger_(std::move(trigger)) {}
  bool start(Handler) override { return works_; }
  QString name() const override { return "chord"; }
  QString lastError() const override { return "refused"; }
  QString boundTrigger() const override { return trigger_; }

 private:
  bool works_;
  QString trigger_;
};

TEST(HotkeyManager, BoundTriggerIsTheOneOfTheSourceThatStarted) {
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("prefs.json"));
  HotkeyManager manager(prefs, [] {
    std::vector<std::unique_ptr<KeySource>> candidates;
    candidates.push_back(std::make_unique<ChordKeySource>(false, "Meta+Space"));
    candidates.push_back(std::make_unique<ChordKeySource>(true, "Ctrl+Alt+Space"));
    return firstAvailableKeySource(std::move(candidates));
  });
  EXPECT_EQ(manager.boundTrigger(), QString());
  ASSERT_FALSE(manager.install());
  EXPECT_EQ(manager.boundTrigger(), QStringLiteral("Ctrl+Alt+Space"));
}

}  // namespace
