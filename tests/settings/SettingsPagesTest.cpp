// The pages' own behaviour: navigation, start at login, the rule editor, the About page and
// the model list, against real files.
#include "SettingsFixture.h"

#include "../transcription/FakeSpeechEngine.h"
#include "transcription/EngineRunner.h"
#include "transcription/TranscriptionService.h"

#include "settings/ModelOptionNotes.h"
#include "settings/views/AboutTab.h"
#include "settings/views/AudioTab.h"
#include "settings/views/LicensesSheet.h"
#include "settings/views/ModelTab.h"
#include "settings/views/PasteTab.h"
#include "settings/views/SettingsRow.h"
#include "text/TextProcessor.h"

#include <QAbstractButton>
#include <algorithm>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

using namespace murmelo;

namespace {

// resize gives the file its size without writing data, since the model list goes by file size. The
// ASSERTs return from this helper only.
void writeFile(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(size));
}

class SettingsPagesTest : public test::SettingsFixture {};

TEST_F(SettingsPagesTest, NavigatorPicksThePageAndUnknownIdsShowGeneral) {
  // Tab IDs are matched exactly: "" and "Paste" both fall back to general.
  const std::vector<std::pair<const char*, SettingsTab>> table{{"model", SettingsTab::model},
                                                               {"about", SettingsTab::about},
                                                               {"", SettingsTab::general},
                                                               {"Paste", SettingsTab::general},
                                                               {"paste", SettingsTab::paste}};
  for (const auto& [id, tab] : table) {
    open(id);
    EXPECT_EQ(view->selectedTab(), tab) << id;
  }
  // A sidebar button selects through the navigator, which outlives the window.
  open("general");
  // Sidebar buttons are named by tab ID; a click writes the ID into the navigator.
  view->findChild<QAbstractButton*>(QStringLiteral("audio"))->click();
  EXPECT_EQ(navigator.selectedTabID(), "audio");
  // The window is destroyed while the fixture's navigator lives on, and the next open() builds a
  // new window on the audio tab.
  view.reset();
  open("audio");
  EXPECT_EQ(view->selectedTab(), SettingsTab::audio);
}

TEST_F(SettingsPagesTest, LaunchAtLoginShowsTheRealStatusAndRegisters) {
  // Fresh: the key's default is on, but nothing is registered, so the tab shows off.
  auto& toggle = control<QAbstractButton>("general", QLatin1String(keys::launchAtLogin));
  // The toggle reflects whether an autostart entry exists, not the key's default, so a fresh
  // folder shows it off.
  EXPECT_FALSE(toggle.isChecked());
  // Reading the real status also stores it, so the preference is false too.
  EXPECT_EQ(prefs.boolValue(QLatin1String(keys::launchAtLogin)), false);
  const QString entry = path("autostart/murmelo.desktop");
  EXPECT_FALSE(QFileInfo::exists(entry));  // taking up the status registers nothing

  toggle.click();
  EXPECT_TRUE(QFileInfo::exists(entry));
  EXPECT_EQ(prefs.boolValue(QLatin1String(keys::launchAtLogin)), true);
  toggle.click();
  EXPECT_FALSE(QFileInfo::exists(entry));

  // Registered behind the window's back: the next showing of the tab says so.
  LaunchAtLogin(path("autostart"), QStringLiteral("/usr/bin/murmelo")).setEnabled(true);
  open("about");
  EXPECT_TRUE(control<QAbstractButton>("general", QLatin1String(keys::launchAtLogin)).isChecked());
}

// The subtitle of "Show words while speaking" says what the user will get: the words; why
// this model cannot give them; or, switched on where the overlay has no room for them (X11
// without a compositor), that they will not show. Switching it updates the subtitle at once.
TEST_F(SettingsPagesTest, LiveTextSubtitleSaysWhetherTheWordsWillShow) {
  const QString words = QStringLiteral("Your newest words beside the overlay");
  const QString noRoom =
      QStringLiteral("Not shown on this desktop: the overlay needs a compositing window manager");
  // A verdict for the Medium model at 1.4, expected not to keep up; its reason is the subtitle in
  // the last case.
  const LivePassBudget::Verdict tooSlow = LivePassBudget::judge(QStringLiteral("Medium"), 1.4);
  struct Case {
    const char* name;
    LivePassBudget::Verdict verdict;
    bool room;
    bool on;
    QString subtitle;
    QString afterFlip;  // once the switch is flipped
  };
  // {true, {}} is a verdict that keeps up and gives no reason. afterFlip: switched on without room
  // shows noRoom, and flipping it off brings back words; off without room shows words until it is
  // switched on.
  const std::vector<Case> cases{
      {"keeps up, with room", {true, {}}, true, true, words, words},
      {"switched on without room", {true, {}}, false, true, noRoom, words},
      {"switched off without room", {true, {}}, false, false, words, noRoom},
      {"too slow says why, room or not", tooSlow, false, true, tooSlow.reason, tooSlow.reason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is rebuilt for each case so that it is made with that case's verdict and room.
    view.reset();
    liveTextVerdict = c.verdict;
    overlayShowsLiveText = c.room;
    prefs.set(QLatin1String(keys::overlayLiveText), c.on);
    auto subtitleShown = [&](const QString& text) {
      const QList<QLabel*> labels = open("general").findChildren<QLabel*>();
      return std::ranges::any_of(labels, [&](const QLabel* l) { return l->text() == text; });
    };
    EXPECT_TRUE(subtitleShown(c.subtitle));
    auto& toggle = control<QAbstractButton>("general", QLatin1String(keys::overlayLiveText));
    // The switch is usable only where the model keeps up.
    EXPECT_EQ(toggle.isEnabled(), c.verdict.keepsUp);
    // The flip is written to the preferences, and the subtitle must change without waiting.
    prefs.set(QLatin1String(keys::overlayLiveText), !c.on);
    EXPECT_TRUE(subtitleShown(c.afterFlip));
  }
}

TEST_F(SettingsPagesTest, RuleEditorStoresEveryEdit) {
  auto& page = static_cast<PasteTab&>(open("paste"));
  const auto stored = [&] { return TextProcessor::loadReplacements(prefs); };
  EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("noRules")), nullptr);

  // Adding stores an empty rule at once and removes the "noRules" placeholder.
  page.findChild<QAbstractButton*>(QStringLiteral("addRule"))->click();
  ASSERT_EQ(stored().size(), 1);
  EXPECT_TRUE(stored()[0].from.isEmpty() && stored()[0].to.isEmpty());
  EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("noRules")), nullptr);

  // The replacement typed first: the unfinished rule garbles nothing meanwhile.
  QTest::keyClicks(page.findChild<QLineEdit*>(QStringLiteral("ruleTo")), "the");
  EXPECT_EQ(stored()[0].to, "the");
  // Punctuation and capitals are switched off so process() returns the input unchanged unless a
  // rule applies.
  prefs.set(QLatin1String(keys::pasteAutoPunct), false);
  prefs.set(QLatin1String(keys::pasteSmartCaps), false);
  // A rule with a replacement but no "from" yet must leave the text untouched.
  EXPECT_EQ(TextProcessor::process("fix teh text", prefs), "fix teh text");
  QTest::keyClicks(page.findChild<QLineEdit*>(QStringLiteral("ruleFrom")), "teh");
  EXPECT_EQ(stored()[0].from, "teh");
  // Once both sides are typed, "teh" becomes "the".
  EXPECT_EQ(TextProcessor::process("fix teh text", prefs), "fix the text");

  // Kept across leaving and coming back.
  open("general");
  // The rule is shown again after leaving the page and coming back.
  auto& again = open("paste");
  EXPECT_EQ(again.findChild<QLineEdit*>(QStringLiteral("ruleFrom"))->text(), "teh");

  again.findChild<QAbstractButton*>(QStringLiteral("ruleDelete"))->click();
  EXPECT_TRUE(stored().isEmpty());
  // The stored list empties at once, but the placeholder only appears later, so it is polled.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return again.findChild<QWidget*>(QStringLiteral("noRules")) != nullptr; }, 2000));
}

TEST_F(SettingsPagesTest, InputDeviceNameOrNone) {
  EXPECT_EQ(static_cast<AudioTab&>(open("audio")).currentDeviceName(), "Built-in Microphone");
  inputName.clear();
  // Switching away and back makes the audio page ask for the device name again, which now is
  // empty.
  open("general");
  EXPECT_EQ(static_cast<AudioTab&>(open("audio")).currentDeviceName(), "No input devices");
}

// A long name keeps its start and loses its end; where no sound settings program answers,
// a short help says where the input is chosen instead.
TEST_F(SettingsPagesTest, LongDeviceNamesAreCutAtTheEndAndMissingSoundSettingsExplained) {
  inputName = QStringLiteral("Built-in Audio Analog Stereo — Family 17h/19h HD Audio Controller");
  auto& audio = static_cast<AudioTab&>(open("audio"));
  // Eliding depends on the label's width, which is only known once the page is laid out.
  QTest::qWait(50);  // laid out
  EXPECT_EQ(audio.currentDeviceName(), inputName);
  const QString shown = audio.shownDeviceName();
  EXPECT_TRUE(shown.startsWith("Built-in")) << shown.toStdString();
  // The name is cut at the end, so it keeps its start and ends with an ellipsis.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();

  auto* help = audio.findChild<QLabel*>(QStringLiteral("soundSettingsHelp"));
  ASSERT_NE(help, nullptr);
  // Clicks every button labelled "Open Sound…", which calls openSoundSettings; its answer decides
  // whether the help shows.
  const auto openSound = [&] {
    for (auto* button : audio.findChildren<QAbstractButton*>()) {
      if (button->text() == "Open Sound…") button->click();
    }
  };
  openSound();
  EXPECT_TRUE(help->isHidden());
  soundSettingsAnswer = false;
  openSound();
  // A false answer shows the help, which names pavucontrol.
  EXPECT_FALSE(help->isHidden());
  EXPECT_TRUE(help->text().contains("pavucontrol"));
}

TEST_F(SettingsPagesTest, AboutChecksForUpdatesAndListsTheBuildsComponents) {
  QFile list(path("licenses.json"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write(R"([{"name": "qt6-base", "license": "LGPL-3", "url": "https://www.qt.io/"},
                 {"name": "zlib", "license": "Zlib", "url": "not a web address"}])");
  list.close();

  auto& about = static_cast<AboutTab&>(open("about"));
  const QStringList texts = [&] {
    QStringList all;
    for (QLabel* label : about.findChildren<QLabel*>()) all << label->text();
    return all;
  }();
  EXPECT_TRUE(texts.contains("Murmelo v1.2.3 — Built for Linux."));
  // Exactly one label carries the version with its build number.
  EXPECT_TRUE(texts.filter("1.2.3 (build 42) · ").size() == 1);

  auto& check = *about.findChild<QAbstractButton*>(QStringLiteral("checkForUpdates"));
  check.click();
  // While the check runs, the button says so and cannot be clicked again.
  EXPECT_EQ(check.text(), "Checking…");
  EXPECT_FALSE(check.isEnabled());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return about.updateStatus() == AboutTab::UpdateStatus::noChannel; }, 3000));
  EXPECT_EQ(check.text(), "Check now");

  about.findChild<QAbstractButton*>(QStringLiteral("viewLicenses"))->click();
  auto* sheet = about.findChild<LicensesSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  QStringList sheetTexts;
  for (QLabel* label : sheet->findChildren<QLabel*>()) sheetTexts << label->text();
  EXPECT_TRUE(sheetTexts.contains("qt6-base") && sheetTexts.contains("Zlib"));
  EXPECT_EQ(sheetTexts.filter("href").size(), 1);  // no link for an address that is none
  sheet->findChild<QAbstractButton*>(QStringLiteral("closeLicenses"))->click();
  // Closing the sheet ends its showing on the About page.
  EXPECT_FALSE(about.showingLicenses());
}

TEST_F(SettingsPagesTest, ModelPickerListsInstalledSmallestFirstAndAsksForARestart) {
  writeFile(path("models/openai_whisper-large-v3_turbo_954MB/ggml.bin"), 954'000'000);
  writeFile(path("models/openai_whisper-tiny/ggml.bin"), 75'000'000);
  // A file directly under models is not a model folder and is not listed.
  writeFile(path("models/not-a-folder.bin"), 10);
  prefs.set(QLatin1String(keys::modelVariant), QString("openai_whisper-large-v3_turbo_954MB"));

  auto& tab = static_cast<ModelTab&>(open("model"));
  auto& picker = *tab.findChild<QComboBox*>(QLatin1String(keys::modelVariant));
  ASSERT_EQ(picker.count(), 2);
  // Sizes come from the files (75,000,000 bytes shows as "75 MB"), and entries are sorted smallest
  // first.
  EXPECT_EQ(picker.itemText(0), "Whisper Tiny · 75 MB");
  EXPECT_EQ(picker.itemText(1), "Whisper Large V3 Turbo · 954 MB");
  // The stored variant is selected, and since it is what runs, no banner is shown.
  EXPECT_EQ(picker.currentIndex(), 1);
  EXPECT_FALSE(tab.isRestartBannerShown());

  picker.setCurrentIndex(0);
  // Emitted as a user's pick would be; the choice is stored at once and the banner asks for a
  // restart.
  emit picker.activated(0);
  EXPECT_EQ(prefs.string(QLatin1String(keys::modelVariant)), "openai_whisper-tiny");
  EXPECT_TRUE(tab.isRestartBannerShown());
  tab.findChild<QAbstractButton*>(QStringLiteral("restartNow"))->click();
  // restartNow calls the context's restartApplication once.
  EXPECT_EQ(restarts, 1);
  picker.setCurrentIndex(1);
  emit picker.activated(1);
  // Picking the running model again hides the banner.
  EXPECT_FALSE(tab.isRestartBannerShown());

  // A stored variant that is not installed leaves the picker without a selection.
  prefs.set(QLatin1String(keys::modelVariant), QString("openai_whisper-small"));
  // The change arrives through the preferences, so the picker is polled until it selects nothing.
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker.currentIndex() == -1; }, 2000));
}

// With the engine following the choice, the banner says what happens instead of asking for
// a restart: the new model loads while the old one goes on transcribing, then it goes away.
TEST_F(SettingsPagesTest, ModelBannerFollowsTheSwitchWithoutARestart) {
  writeFile(path("models/openai_whisper-tiny/ggml-tiny.bin"), 75'000'000);
  writeFile(path("models/openai_whisper-base/ggml-base.bin"), 142'000'000);
  prefs.set(QLatin1String(keys::modelVariant), QString("openai_whisper-tiny"));
  test::FakeEngineScript script;
  // The fake engine loads models from the fixture's store; preload makes it load the stored tiny
  // variant first.
  TranscriptionService engine(
      prefs, std::make_unique<EngineRunner>(std::make_unique<test::FakeSpeechEngineLoader>(script),
                                            *models));
  transcription = &engine;
  engine.preload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.state() == LoadState::ready(); }, 5000));

  auto& tab = static_cast<ModelTab&>(open("model"));
  EXPECT_FALSE(tab.isRestartBannerShown());
  // Loads are held from now on, so the switch stays pending and its banner can be read.
  script.holdLoads = true;
  auto& picker = *tab.findChild<QComboBox*>(QLatin1String(keys::modelVariant));
  picker.setCurrentIndex(picker.findData("openai_whisper-base"));
  emit picker.activated(picker.currentIndex());
  EXPECT_TRUE(tab.isRestartBannerShown());
  EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("bannerText"))->text(),
            "Loading Whisper Base — Whisper Tiny transcribes until it is ready.");
  // The engine follows the choice, so no restart is offered.
  EXPECT_TRUE(tab.findChild<QAbstractButton*>(QStringLiteral("restartNow"))->isHidden());

  // Once the held load finishes, the banner goes away and the engine runs the new model.
  script.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isRestartBannerShown(); }, 5000));
  EXPECT_EQ(engine.loadedVariant(), "openai_whisper-base");
  // The fixture's view would otherwise be destroyed after this local engine.
  view.reset();  // before the engine it follows
}

// The language, temperature and beam rows say what they do for the active model, and follow
// it when the picker moves to a model of the other family.
TEST_F(SettingsPagesTest, ModelOptionRowsSayWhatTheyDoForTheActiveModel) {
  writeFile(path("models/openai_whisper-base/ggml-base.bin"), 142'000'000);
  writeFile(path("models/nvidia_parakeet-tdt-0.6b-v3_q8_0/parakeet-tdt-0.6b-v3-Q8_0.gguf"),
            740'000'000);
  // The Parakeet model is the active one, so its notes are shown, without asking for a restart.
  prefs.set(QLatin1String(keys::modelVariant), QString("nvidia_parakeet-tdt-0.6b-v3_q8_0"));
  auto& tab = static_cast<ModelTab&>(open("model"));
  const auto descriptions = [&] {
    QStringList texts;
    for (SettingsRow* row : tab.findChildren<SettingsRow*>()) texts << row->description();
    return texts;
  };
  EXPECT_TRUE(descriptions().contains(
      "Not used: Parakeet 0.6B v3, 8-bit finds the language itself (25 European languages)"));
  EXPECT_TRUE(
      descriptions().contains("Not used: Parakeet 0.6B v3, 8-bit decodes one path, greedily"));
  EXPECT_TRUE(descriptions().filter("Restart Murmelo").isEmpty());
  const auto* credit = tab.findChild<QLabel*>(QStringLiteral("parakeetCredit"));
  ASSERT_TRUE(credit);
  // The Parakeet credit names NVIDIA and the CC-BY-4.0 licence.
  EXPECT_TRUE(credit->text().contains("NVIDIA") && credit->text().contains("CC-BY-4.0"));

  auto& picker = *tab.findChild<QComboBox*>(QLatin1String(keys::modelVariant));
  picker.setCurrentIndex(picker.findData("openai_whisper-base"));
  // Picking a Whisper model changes the rows' descriptions at once.
  emit picker.activated(picker.currentIndex());
  EXPECT_TRUE(descriptions().contains("Auto-detect works, but a hint helps"));
  EXPECT_TRUE(descriptions().contains("Search breadth — higher = more accurate, slower"));
}

// What each row says, by kind of model: Whisper takes all three settings, an English-only
// Whisper no language, Parakeet none.
TEST(ModelOptionNotesTest, NotesByKindOfModel) {
  struct Case {
    const char* variant;
    const char* language;
    const char* temperature;
  };
  const Case cases[] = {
      {"openai_whisper-small", "Auto-detect works, but a hint helps",
       "Higher = more creative, lower = more literal"},
      {"openai_whisper-small.en", "Not used: Whisper Small (EN) transcribes English only",
       "Higher = more creative, lower = more literal"},
      {"nvidia_parakeet-tdt_ctc-110m", "Not used: Parakeet 110M (EN) transcribes English only",
       "Not used: Parakeet 110M (EN) always takes its likeliest words"},
      {"a-model-of-our-own", "Auto-detect works, but a hint helps",
       "Higher = more creative, lower = more literal"},
  };
  for (const Case& c : cases) {
    // Notes go by variant ID: ".en" and the Parakeet 110M model transcribe English only, and an
    // unknown ID gets Whisper's notes.
    const ModelOptionNotes notes = ModelOptionNotes::forVariant(c.variant);
    EXPECT_EQ(notes.language, c.language) << c.variant;
    EXPECT_EQ(notes.temperature, c.temperature) << c.variant;
  }
}

TEST_F(SettingsPagesTest, NoModelsShowsDownloading) {
  // The fixture's models folder is empty, so the picker is hidden and a visible "Downloading…"
  // label stands in its place.
  QWidget& page = open("model");
  EXPECT_TRUE(page.findChild<QComboBox*>(QLatin1String(keys::modelVariant))->isHidden());
  const auto labels = page.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* l) { return l->text() == "Downloading…" && !l->isHidden(); }));
}

}  // namespace
