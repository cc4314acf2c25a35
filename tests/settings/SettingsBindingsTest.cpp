// Every control of every tab against the real preference file, both ways.
#include "SettingsFixture.h"

#include "overlay/views/OverlayStylePicker.h"
#include "overlay/views/StyleCard.h"
#include "settings/views/SettingsRow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <functional>

using namespace murmelo;

namespace {

// setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick, so it is
// emitted here. The ASSERT returns from this helper only, not from the test.
void choose(QComboBox& box, const QString& stored) {
  const int index = box.findData(stored);
  ASSERT_GE(index, 0) << stored.toStdString();
  box.setCurrentIndex(index);
  emit box.activated(index);  // what a pick from the list sends
}

// Select-all then Backspace empties the field, and keyClicks types character by character, so each
// keystroke reaches the field the way a user's would.
void retype(QLineEdit& field, const QString& text) {
  field.setFocus();
  field.selectAll();
  QTest::keyClick(&field, Qt::Key_Backspace);
  QTest::keyClicks(&field, text);
}

// Controls are found by an objectName equal to their preference key; throwing fails the test with
// the key's name.
QWidget& named(QWidget& page, const char* name) {
  auto* widget = page.findChild<QWidget*>(QLatin1String(name));
  if (!widget) throw std::runtime_error(std::string("no control ") + name);
  return *widget;
}

// One row per control: the action, the value it must store, a value another writer stores, and a
// check that the control then shows it.
struct Case {
  const char* tab;
  const char* key;
  std::function<void(QWidget&)> act;    // what the user does to the control
  PreferenceValue written;              // what is stored at once
  PreferenceValue external;             // what another process stores
  std::function<bool(QWidget&)> shows;  // the control shows `external`
};

// These helpers cast without checking; each row pairs them with a control of the matching kind.
bool checked(QWidget& w, bool on) {
  return static_cast<QAbstractButton&>(w).isChecked() == on;
}
void click(QWidget& w) {
  static_cast<QAbstractButton&>(w).click();
}
auto pick(const char* value) {
  return [value](QWidget& w) { choose(static_cast<QComboBox&>(w), QString::fromUtf8(value)); };
}
auto picked(const char* value) {
  return [value](QWidget& w) {
    return static_cast<QComboBox&>(w).currentData().toString() == QString::fromUtf8(value);
  };
}
auto type(const char* text) {
  return [text](QWidget& w) { retype(static_cast<QLineEdit&>(w), QString::fromUtf8(text)); };
}
auto typed(const char* text) {
  return
      [text](QWidget& w) { return static_cast<QLineEdit&>(w).text() == QString::fromUtf8(text); };
}
// SliderToMaximum drives the slider to its end, which the table expects to store 500.0 for the
// minimum hold and 1.0 for temperature.
auto slideTo(QAbstractSlider::SliderAction action) {
  return [action](QWidget& w) { static_cast<QSlider&>(w).triggerAction(action); };
}
// Positions are slider values: temperature 0.25 stored shows as 250, a minimum hold of 80 as 80.
auto at(int position) {
  return [position](QWidget& w) { return static_cast<QSlider&>(w).value() == position; };
}
auto switchedOn(bool on) {
  return [on](QWidget& w) { return checked(w, on); };
}

// Built once and shared by both tests. The auto-pause field given "abc" must show that text as
// stored, even though it is no number.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"general", keys::iconStyle, pick("Dot"), QString("Dot"), QString("Mic glyph"),
       picked("Mic glyph")},
      {"general", keys::playSoundOnPaste, click, true, false, switchedOn(false)},
      {"general", keys::showOverlay, click, false, true, switchedOn(true)},
      {"general", keys::overlayPosition, pick("Top-center"), QString("Top-center"),
       QString("Bottom-right"), picked("Bottom-right")},
      {"hotkey", keys::hotkeyKeyID, pick("right-command"), QString("right-command"),
       QString("left-command"), picked("left-command")},
      {"hotkey", keys::hotkeyToggleMode, click, true, false, switchedOn(false)},
      {"hotkey", keys::hotkeyMinHoldMs, slideTo(QAbstractSlider::SliderToMaximum), 500.0, 80.0,
       at(80)},
      {"hotkey", keys::hotkeySoundOnStart, click, true, false, switchedOn(false)},
      {"model", keys::modelLanguage, pick("Spanish"), QString("Spanish"), QString("Japanese"),
       picked("Japanese")},
      {"model", keys::modelTemperature, slideTo(QAbstractSlider::SliderToMaximum), 1.0, 0.25,
       at(250)},
      {"model", keys::modelBeamSize, type("3"), QString("3"), QString("8"), typed("8")},
      {"audio", keys::audioNoiseSuppression, click, false, true, switchedOn(true)},
      {"audio", keys::audioAutoPauseMs, type("1500"), QString("1500"), QString("abc"),
       typed("abc")},
      {"paste", keys::pasteSmartCaps, click, false, true, switchedOn(true)},
      {"paste", keys::pasteAutoPunct, click, false, true, switchedOn(true)},
      {"paste", keys::pasteTrimFillers, click, true, false, switchedOn(false)},
  };
  return table;
}

class SettingsBindingsTest : public test::SettingsFixture {};

// The page is opened for every row, so rows of different tabs can follow each other in any order.
TEST_F(SettingsBindingsTest, EachControlWritesItsKeyAtOnce) {
  for (const Case& c : cases()) {
    QWidget& page = open(c.tab);
    c.act(named(page, c.key));
    // Read back from the file, as the program's other readers do.
    EXPECT_EQ(Preferences(prefs.filePath()).value(QLatin1String(c.key)), c.written) << c.key;
  }
}

// Another process writes the file; the open window follows without being reopened.
TEST_F(SettingsBindingsTest, AWriteElsewhereShowsInTheOpenWindow) {
  // A second Preferences over the same file stands for another process; its writes reach the open
  // window only later, so each check polls for up to 5 s.
  Preferences otherProcess(prefs.filePath());
  for (const Case& c : cases()) {
    QWidget& page = open(c.tab);
    QWidget& control = named(page, c.key);
    otherProcess.set(QLatin1String(c.key), c.external);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.shows(control); }, 5000)) << c.key;
  }
}

TEST_F(SettingsBindingsTest, MinimumHoldDescriptionDropsTheFraction) {
  QWidget& page = open("hotkey");
  // 120.9 ms must be described as 120 ms: the fraction is dropped, not rounded up to 121.
  prefs.set(QLatin1String(keys::hotkeyMinHoldMs), 120.9);
  const auto rows = page.findChildren<SettingsRow*>();
  // The row is found by its trailing control, whose objectName is the preference key.
  const auto hold = std::find_if(rows.begin(), rows.end(), [](SettingsRow* row) {
    return row->trailing() && row->trailing()->objectName() == QLatin1String(keys::hotkeyMinHoldMs);
  });
  ASSERT_NE(hold, rows.end());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return (*hold)->description() == "120 ms — short taps are ignored to prevent accidents.";
      },
      2000))
      << (*hold)->description().toStdString();
}

// A card is selected only for an exact style name: "Pill" differs in case and "sparkle" names no
// style, and both leave no card selected.
TEST_F(SettingsBindingsTest, StylePickerSelectsOnlyAnExactStyleName) {
  auto& picker = *open("general").findChild<OverlayStylePicker*>();
  const auto selected = [&] {
    std::vector<OverlayStyle> on;
    for (const OverlayStyleInfo& info : allOverlayStyles()) {
      if (picker.card(info.style).isSelected()) on.push_back(info.style);
    }
    return on;
  };
  EXPECT_EQ(selected(), std::vector<OverlayStyle>{OverlayStyle::pill});  // the default
  picker.card(OverlayStyle::vinyl).click();
  EXPECT_EQ(prefs.string(QLatin1String(keys::overlayStyle)), "vinyl");
  EXPECT_EQ(selected(), std::vector<OverlayStyle>{OverlayStyle::vinyl});
  for (const char* unknown : {"Pill", "sparkle"}) {
    prefs.set(QLatin1String(keys::overlayStyle), QString(unknown));
    EXPECT_TRUE(QTest::qWaitFor([&] { return selected().empty(); }, 2000)) << unknown;
  }
}

TEST_F(SettingsBindingsTest, SyntheticLevelBreathesBetweenTenthAndSixTenths) {
  // The three points are the middle, top and bottom of the swing: 0.35, 0.35 + 0.25 and 0.35 −
  // 0.25.
  EXPECT_FLOAT_EQ(OverlayStylePicker::syntheticLevel(0), 0.35f);
  EXPECT_FLOAT_EQ(OverlayStylePicker::syntheticLevel(M_PI / 4), 0.6f);
  EXPECT_FLOAT_EQ(OverlayStylePicker::syntheticLevel(3 * M_PI / 4), 0.1f);
}

}  // namespace
