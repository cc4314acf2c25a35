/*
 * Tests for Preferences, the JSON file store of typed settings. They cover the default of every
 * known key, values of the wrong type read as absent, round trips through the file, and damaged
 * files moved aside as preferences.json.corrupt-*. They also check that every holder of the same
 * file sees changes and gets a changed(key) signal. Several Preferences objects or raw writes
 * share one path inside a QTemporaryDir, which stands in for a second process.
 */
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace murmelo;

namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The file sits in a subfolder that exists only after writeRaw or Preferences creates it.
  QString path() const { return dir.filePath("murmelo/preferences.json"); }
  // Writes bytes straight to the file, bypassing Preferences, to simulate another program or a
  // damaged file.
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
      {keys::launchAtLogin, true},
      {keys::playSoundOnPaste, false},
      {keys::showOverlay, true},
      {keys::iconStyle, QString("Waveform (animated)")},
      {keys::overlayPosition, QString("Bottom-center")},
      {keys::overlayStyle, QString("pill")},
      {keys::overlayLiveText, true},
      {keys::hotkeyKeyID, QString("left-option")},
      {keys::hotkeyToggleMode, false},
      {keys::hotkeySoundOnStart, false},
      {keys::hotkeyMinHoldMs, 120.0},
      {keys::audioNoiseSuppression, true},
      {keys::audioAutoPauseMs, QString("0")},
      {keys::pasteSmartCaps, true},
      {keys::pasteAutoPunct, true},
      {keys::pasteTrimFillers, false},
      {keys::modelVariant, QString("openai_whisper-large-v3_turbo_954MB")},
      {keys::modelLanguage, QString("Auto-detect")},
      {keys::modelTemperature, 0.0},
      {keys::modelBeamSize, QString("5")},
      {keys::onboardingHasSeen, false},
  };
  Preferences prefs(path());
  // 21 cases plus 3 keys with no default, so preferenceKeys must list 24.
  ASSERT_EQ(cases.size() + 3, preferenceKeys().size());  // the three data/URL keys have no default
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Nothing is stored yet, so value is empty while the typed getters fall back to the default.
    EXPECT_FALSE(prefs.value(c.key).has_value());
    const PreferenceKey* row = findPreferenceKey(c.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->defaultValue, c.expected);
    switch (typeOf(c.expected)) {
      case PreferenceType::Boolean:
        EXPECT_EQ(prefs.boolean(c.key), std::get<bool>(c.expected));
        break;
      case PreferenceType::Number:
        EXPECT_EQ(prefs.number(c.key), std::get<double>(c.expected));
        break;
      case PreferenceType::String:
        EXPECT_EQ(prefs.string(c.key), std::get<QString>(c.expected));
        break;
      case PreferenceType::Data:
        break;
    }
  }
  // Reading defaults must never create the file.
  EXPECT_FALSE(QFile::exists(path()));
  for (const char* key : {keys::pasteCustomReplacements, keys::authCachedUser, keys::authBaseURL}) {
    EXPECT_FALSE(findPreferenceKey(key)->defaultValue.has_value());
  }
}

TEST_F(PreferencesTest, ValueOfTheWrongTypeReadsAsAbsent) {
  // Each value has a JSON type that does not match its key, such as the string "50" for a number
  // key or 1 for a boolean key.
  writeRaw(R"({"mu.hotkey.minHoldMs": "50", "mu.general.showOverlay": 1,
               "mu.paste.smartCaps": "false", "mu.auth.cachedUser": {"data": "%%%"},
               "mu.general.iconStyle": 3})");
  Preferences prefs(path());
  EXPECT_FALSE(prefs.numberValue(keys::hotkeyMinHoldMs));
  EXPECT_EQ(prefs.number(keys::hotkeyMinHoldMs), 120.0);
  EXPECT_FALSE(prefs.boolValue(keys::showOverlay));
  EXPECT_TRUE(prefs.boolean(keys::showOverlay));
  // The string "false" is not a boolean, so the default true is used.
  EXPECT_TRUE(prefs.boolean(keys::pasteSmartCaps));
  EXPECT_FALSE(prefs.dataValue(keys::authCachedUser));
  EXPECT_EQ(prefs.string(keys::iconStyle), "Waveform (animated)");
}

TEST_F(PreferencesTest, EveryTypeRoundTripsThroughTheFile) {
  static const char raw[] =
      "[{\"from\":\"\\u00e9\"}]\x00\xff";  // JSON text, a NUL and a non-UTF-8 byte
  // sizeof - 1 drops only the literal's terminator, so the embedded NUL and the 0xff byte stay in
  // the data.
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
  // The removal is written to the file: a new holder also finds no value.
  EXPECT_FALSE(Preferences(path()).value(keys::hotkeyToggleMode));
}

TEST_F(PreferencesTest, CorruptFileIsMovedAsideAndDefaultsApply) {
  // The file is cut short, so the JSON cannot be parsed.
  writeRaw("{\"mu.hotkey.minHoldMs\": 5");  // truncated
  Preferences prefs(path());
  EXPECT_EQ(prefs.number(keys::hotkeyMinHoldMs), 120.0);
  const QStringList aside = QDir(dir.filePath("murmelo")).entryList({"preferences.json.corrupt-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.filePath("murmelo/" + aside[0]));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The damaged bytes are kept unchanged beside the file.
  EXPECT_EQ(kept.readAll(), "{\"mu.hotkey.minHoldMs\": 5");
  // After moving the damaged file aside, a write starts a good file that a new holder can read.
  EXPECT_TRUE(prefs.set(keys::hotkeyMinHoldMs, 60.0));
  EXPECT_EQ(Preferences(path()).number(keys::hotkeyMinHoldMs), 60.0);
}

TEST_F(PreferencesTest, EveryHolderSeesAChangeAndEqualWritesNotifyNobody) {
  Preferences prefs(path());
  Preferences other(path());  // another holder of the same file
  QSignalSpy mine(&prefs, &Preferences::changed);
  QSignalSpy theirs(&other, &Preferences::changed);
  prefs.set(keys::overlayStyle, QString("orb"));
  // Writing the same value a second time sends no signal, so mine counts 1.
  prefs.set(keys::overlayStyle, QString("orb"));
  ASSERT_EQ(mine.count(), 1);
  EXPECT_EQ(mine.at(0).at(0).toString(), keys::overlayStyle);

  // The other holder reads the new value at once. Its signal only arrives once events are
  // processed.
  EXPECT_EQ(other.string(keys::overlayStyle), "orb");
  QCoreApplication::processEvents();
  ASSERT_EQ(theirs.count(), 1);
  EXPECT_EQ(theirs.at(0).at(0).toString(), keys::overlayStyle);
}

TEST_F(PreferencesTest, ChangesByAnotherWriterAreSeenAndMerged) {
  Preferences mine(path());
  Preferences theirs(path());  // stands in for another process sharing the file
  QSignalSpy spy(&mine, &Preferences::changed);
  theirs.set(keys::hotkeyKeyID, QString("right-command"));
  EXPECT_EQ(mine.string(keys::hotkeyKeyID), "right-command");
  // Merging must keep right-command, written through theirs.
  mine.set(keys::pasteTrimFillers, true);  // must not drop the other writer's key
  Preferences fresh(path());
  EXPECT_EQ(fresh.string(keys::hotkeyKeyID), "right-command");
  EXPECT_TRUE(fresh.boolean(keys::pasteTrimFillers));
  QCoreApplication::processEvents();
  QStringList announced;
  for (const auto& signal : spy) announced << signal.at(0).toString();
  EXPECT_TRUE(announced.contains(keys::hotkeyKeyID)) << announced.join(", ").toStdString();
}

// A change another program makes in place, with the same size and the file's time put
// back, leaves nothing to notice but the content: a write here still keeps it.
TEST_F(PreferencesTest, AWriteMergesAChangeThatLeftSizeAndTimeAlike) {
  Preferences prefs(path());
  prefs.set(keys::hotkeyKeyID, QString("left-option"));
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Same length, and the times are put back below, so only the content shows the change.
  bytes.replace("left-option", "right-optio");  // same length
  file.seek(0);
  file.write(bytes);
  file.close();
  // Puts back the access and modification times saved by stat before the edit.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path()).constData(), times, 0), 0);

  prefs.set(keys::pasteTrimFillers, true);
  EXPECT_EQ(Preferences(path()).string(keys::hotkeyKeyID), "right-optio");
}

// A file damaged while the program runs is treated as at start-up: kept aside, reported,
// and the next write starts a new file from the settings last read.
TEST_F(PreferencesTest, AFileDamagedWhileRunningIsMovedAsideNotOverwritten) {
  Preferences prefs(path());
  prefs.set(keys::hotkeyKeyID, QString("right-command"));
  // Overwrites the good file with a cut-off one without going through prefs.
  writeRaw("{\"mu.hotkey.keyID\": \"left-comm");  // another program cut short
  const auto aside = [&] {
    return QDir(dir.filePath("murmelo")).entryList({"preferences.json.corrupt-*"});
  };
  // The first pass finds the damage through a write, the second through a read. Each moves one
  // file aside, so the count goes from 1 to 2.
  for (const bool viaWrite : {true, false}) {
    if (viaWrite) {
      EXPECT_TRUE(prefs.set(keys::pasteTrimFillers, true));
    } else {
      writeRaw("not json at all");
      // A read of a damaged file keeps the value last read successfully.
      EXPECT_EQ(prefs.string(keys::hotkeyKeyID), "right-command");
    }
    ASSERT_EQ(aside().size(), viaWrite ? 1 : 2) << viaWrite;
  }
  QFile kept(dir.filePath("murmelo/" + aside().first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_TRUE(kept.readAll().startsWith("{\"mu.hotkey.keyID\": \"left-comm"));
  EXPECT_TRUE(prefs.set(keys::pasteSmartCaps, false));
  Preferences reopened(path());
  // The new file rebuilt from memory holds both the earlier key and the one written during the
  // damage.
  EXPECT_EQ(reopened.string(keys::hotkeyKeyID), "right-command");
  EXPECT_TRUE(reopened.boolean(keys::pasteTrimFillers));
}

}  // namespace
