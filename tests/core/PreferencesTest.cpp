#include "core/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath("murmelo/preferences.json"); }
  void writeRaw(const QByteArray& bytes) {
    QDir().mkpath(dir.filePath("murmelo"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

struct DefaultCase {
  const char* key;
  PreferenceValue expected;
};

TEST_F(PreferencesTest, FreshInstallReadsEveryDefaultWithoutWritingIt) {
  const std::vector<DefaultCase> cases{
      {keys::launchAtLogin, true},           {keys::playSoundOnPaste, false},
      {keys::showOverlay, true},             {keys::iconStyle, QString("Waveform (animated)")},
      {keys::overlayPosition, QString("Bottom-center")},
      {keys::overlayStyle, QString("pill")}, {keys::hotkeyKeyID, QString("left-option")},
      {keys::hotkeyToggleMode, false},       {keys::hotkeySoundOnStart, false},
      {keys::hotkeyMinHoldMs, 120.0},        {keys::audioNoiseSuppression, true},
      {keys::audioAutoPauseMs, QString("0")}, {keys::pasteSmartCaps, true},
      {keys::pasteAutoPunct, true},          {keys::pasteTrimFillers, false},
      {keys::modelVariant, QString("openai_whisper-large-v3_turbo_954MB")},
      {keys::modelLanguage, QString("Auto-detect")},
      {keys::modelTemperature, 0.0},         {keys::modelBeamSize, QString("5")},
      {keys::onboardingHasSeen, false},
  };
  Preferences prefs(path());
  ASSERT_EQ(cases.size() + 3, preferenceKeys().size());  // the three data/URL keys have no default
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(prefs.value(c.key).has_value());
    const PreferenceKey* row = findPreferenceKey(c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->defaultValue, c.expected);
    switch (typeOf(c.expected)) {
      case PreferenceType::Boolean: EXPECT_EQ(prefs.boolean(c.key), std::get<bool>(c.expected)); break;
      case PreferenceType::Number: EXPECT_EQ(prefs.number(c.key), std::get<double>(c.expected)); break;
      case PreferenceType::String: EXPECT_EQ(prefs.string(c.key), std::get<QString>(c.expected)); break;
      case PreferenceType::Data: break;
    }
  }
  EXPECT_FALSE(QFile::exists(path()));
  for (const char* key : {keys::pasteCustomReplacements, keys::authCachedUser, keys::authBaseURL}) {
    EXPECT_FALSE(findPreferenceKey(key)->defaultValue.has_value());
  }
}

TEST_F(PreferencesTest, ValueOfTheWrongTypeReadsAsAbsent) {
  writeRaw(R"({"mu.hotkey.minHoldMs": "50", "mu.general.showOverlay": 1,
               "mu.paste.smartCaps": "false", "mu.auth.cachedUser": {"data": "%%%"},
               "mu.general.iconStyle": 3})");
  Preferences prefs(path());
  EXPECT_FALSE(prefs.numberValue(keys::hotkeyMinHoldMs));
  EXPECT_EQ(prefs.number(keys::hotkeyMinHoldMs), 120.0);
  EXPECT_FALSE(prefs.boolValue(keys::showOverlay));
  EXPECT_TRUE(prefs.boolean(keys::showOverlay));
  EXPECT_TRUE(prefs.boolean(keys::pasteSmartCaps));
  EXPECT_FALSE(prefs.dataValue(keys::authCachedUser));
  EXPECT_EQ(prefs.string(keys::iconStyle), "Waveform (animated)");
}

TEST_F(PreferencesTest, EveryTypeRoundTripsThroughTheFile) {
  static const char raw[] = "[{\"from\":\"\\u00e9\"}]\x00\xff";  // JSON text, a NUL and a non-UTF-8 byte
  const QByteArray data(raw, sizeof(raw) - 1);
  {
    Preferences prefs(path());
    EXPECT_TRUE(prefs.set(keys::hotkeyToggleMode, true));
    EXPECT_TRUE(prefs.set(keys::hotkeyMinHoldMs, -40.5));
    EXPECT_TRUE(prefs.set(keys::modelLanguage, QString("Français")));
    EXPECT_TRUE(prefs.set(keys::pasteCustomReplacements, data));
  }
  Preferences reopened(path());
  EXPECT_EQ(reopened.boolValue(keys::hotkeyToggleMode), true);
  EXPECT_EQ(reopened.numberValue(keys::hotkeyMinHoldMs), -40.5);
  EXPECT_EQ(reopened.stringValue(keys::modelLanguage), QString("Français"));
  EXPECT_EQ(reopened.dataValue(keys::pasteCustomReplacements), data);
  EXPECT_TRUE(reopened.remove(keys::hotkeyToggleMode));
  EXPECT_FALSE(Preferences(path()).value(keys::hotkeyToggleMode));
}

TEST_F(PreferencesTest, CorruptFileIsMovedAsideAndDefaultsApply) {
  writeRaw("{\"mu.hotkey.minHoldMs\": 5");  // truncated
  Preferences prefs(path());
  EXPECT_EQ(prefs.number(keys::hotkeyMinHoldMs), 120.0);
  const QStringList aside = QDir(dir.filePath("murmelo")).entryList({"preferences.json.corrupt-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.filePath("murmelo/" + aside[0]));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{\"mu.hotkey.minHoldMs\": 5");
  EXPECT_TRUE(prefs.set(keys::hotkeyMinHoldMs, 60.0));
  EXPECT_EQ(Preferences(path()).number(keys::hotkeyMinHoldMs), 60.0);
}

TEST_F(PreferencesTest, EveryHolderSeesAChangeAndEqualWritesNotifyNobody) {
  Preferences prefs(path());
  QSignalSpy first(&prefs, &Preferences::changed);
  QSignalSpy second(&prefs, &Preferences::changed);
  prefs.set(keys::overlayStyle, QString("orb"));
  prefs.set(keys::overlayStyle, QString("orb"));
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(second.count(), 1);
  EXPECT_EQ(first.at(0).at(0).toString(), keys::overlayStyle);
}

TEST_F(PreferencesTest, ChangesByAnotherWriterAreSeenAndMerged) {
  Preferences mine(path());
  Preferences theirs(path());  // stands in for another process sharing the file
  QSignalSpy spy(&mine, &Preferences::changed);
  theirs.set(keys::hotkeyKeyID, QString("right-command"));
  EXPECT_EQ(mine.string(keys::hotkeyKeyID), "right-command");
  mine.set(keys::pasteTrimFillers, true);  // must not drop the other writer's key
  Preferences fresh(path());
  EXPECT_EQ(fresh.string(keys::hotkeyKeyID), "right-command");
  EXPECT_TRUE(fresh.boolean(keys::pasteTrimFillers));
  QCoreApplication::processEvents();
  EXPECT_GE(spy.count(), 1);
}

}  // namespace
