// Transcribing a stored recording again, with the real engine and the trained test model;
// stopping one, with the engine stand-in that waits to be stopped.
#include "history/HistoryStore.h"
#include "history/Retranscription.h"

#include "../transcription/FakeSpeechEngine.h"
#include "core/Preferences.h"
#include "platform/speech/SpeechEngines.h"
#include "text/TextProcessor.h"
#include "transcription/TranscriptionService.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// MURMELO_SOURCE_DIR is a compile-time string joined to the literal, so fixtures are read from the
// source tree whatever the working folder.
const QString fixtures = QStringLiteral(MURMELO_SOURCE_DIR "/tests/fixtures");
// A single variant, so the model store knows only the tiny English model and the file name that
// loadModel and the stop test write under models/<variant>/.
constexpr ModelVariant variants[] = {{"openai_whisper-tiny.en", "ggml-tiny.en.bin", 0, ""}};

class RetranscriptionTest : public ::testing::Test {
 protected:
  // The loader is a parameter so RetranscriptionStopTest can pass its scripted engine; the service
  // is built here, after dir and prefs, which are declared before it and so already exist.
  explicit RetranscriptionTest(
      std::unique_ptr<SpeechEngineLoader> loader = makeSpeechEngineLoader())
      : service{prefs, std::make_unique<EngineRunner>(
                           std::move(loader), ModelStore(dir.filePath("models"),
                                                         QUrl("http://127.0.0.1:9"), variants))} {}

  void SetUp() override {
    // Selects the tiny variant, the only one the model store lists.
    prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-tiny.en"));
    QDir().mkpath(store.recordingsFolder());
    record.id = TranscriptionRecord::newID();
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.text = "what the first model heard";
    record.audioPath = store.recordingsFolder() + "/seen-01.wav";
    record.durationSeconds = 1.5;
    record.characters = TranscriptionRecord::countCharacters(record.text);
    // A model name other than the tiny one, so a kept result visibly replaces it.
    record.modelName = "openai_whisper-large-v3_turbo_954MB";
    record.appName = "Editor";
    ASSERT_TRUE(QFile::copy(fixtures + "/speech/seen-01.wav", record.audioPath));
    // insert is false on success, so this stops the test if the record was not stored.
    ASSERT_FALSE(store.insert(record));
  }

  // Places the trained fixture model where the model store looks for the tiny variant, starts
  // loading and waits up to 60 s for the state to leave loading; a failure prints the service's
  // status text.
  void loadModel() {
    const QString folder = dir.filePath("models/openai_whisper-tiny.en");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(fixtures + "/models/tiny-words.bin", folder + "/ggml-tiny.en.bin"));
    service.preload();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return service.state().kind != LoadState::Case::loading; }, 60'000));
    ASSERT_EQ(service.state(), LoadState::ready()) << service.statusText().toStdString();
  }

  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  HistoryStore store{dir.filePath("Murmelo/history.sqlite")};
  TranscriptionService service;
  Retranscription retranscription{service, store, prefs};
  TranscriptionRecord record;
};

TEST_F(RetranscriptionTest, KeepingStoresTheNewTextAndModelUnderTheSameID) {
  // Without the trained model file the test is skipped rather than failed.
  if (!QFile::exists(fixtures + "/models/tiny-words.bin")) GTEST_SKIP() << "no trained model";
  loadModel();
  // Smart capitals, automatic punctuation and a right-to-left replacement are turned on so the raw
  // and cleaned texts differ.
  prefs.set(QLatin1String(keys::pasteSmartCaps), true);
  prefs.set(QLatin1String(keys::pasteAutoPunct), true);
  ASSERT_TRUE(
      TextProcessor::saveReplacements({TextProcessor::Replacement::make("right", "left")}, prefs));
  // A plain service transcription of the same file gives the raw words to compare with.
  QFuture<QString> direct = service.transcribe(record.audioPath);
  ASSERT_TRUE(QTest::qWaitFor([&] { return direct.isFinished(); }, 60'000));

  QSignalSpy finished(&retranscription, &Retranscription::finished);
  QSignalSpy failed(&retranscription, &Retranscription::failed);
  ASSERT_TRUE(retranscription.start(record));
  // wait returns false if the signal came before it began listening, so a count of one also
  // passes; on failure the number of failed signals is printed.
  ASSERT_TRUE(finished.wait(60'000) || finished.count() == 1) << failed.count();
  // finished carries the record ID, the new text and the model name, in that order.
  const QString text = finished.first().at(1).toString();
  EXPECT_EQ(finished.first().at(0).toString(), record.id);
  EXPECT_EQ(finished.first().at(2).toString(), "openai_whisper-tiny.en");
  // Cleaned as a dictation is: the user's replacement, capital and final period.
  EXPECT_EQ(direct.result(), "four right file");
  EXPECT_EQ(text, "Four left file.");

  // keep returns a falsy value on success and writes the text that finished delivered.
  ASSERT_FALSE(retranscription.keep(text));
  const auto stored = store.record(record.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text, text);
  EXPECT_EQ(stored->modelName, "openai_whisper-tiny.en");
  EXPECT_EQ(stored->characters, TranscriptionRecord::countCharacters(text));
  // The creation time and ID stay as they were and no second row appears; only text, model and
  // character count change.
  EXPECT_EQ(stored->createdAt, record.createdAt.toUTC());
  EXPECT_EQ(store.fetchNewestFirst().size(), 1);
}

TEST_F(RetranscriptionTest, AMissingFileOrAModelNotReadyIsSaidPlainly) {
  QSignalSpy failed(&retranscription, &Retranscription::failed);
  // With the file present but no model loaded, the message names the load state.
  EXPECT_FALSE(retranscription.start(record));  // nothing loaded yet
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.last().at(1).toString(),
            "The speech model is not ready (Not loaded). Try again once it has loaded.");

  // Now the file and the model are both missing, and the missing-file message is the one reported;
  // the stored text is untouched after either failure.
  QFile::remove(record.audioPath);
  EXPECT_FALSE(retranscription.start(record));
  ASSERT_EQ(failed.count(), 2);
  EXPECT_TRUE(
      failed.last().at(1).toString().startsWith("The recording of this transcript is no longer"));
  EXPECT_EQ(store.record(record.id)->text, record.text);
}

// The engine stand-in's script, made before the service that uses it and gone after it.
struct EngineScriptHolder {
  test::FakeEngineScript script;
};

// The engine stand-in holds each transcription until it is stopped.
class RetranscriptionStopTest : protected EngineScriptHolder, public RetranscriptionTest {
 protected:
  // script already exists when its reference is handed to the loader, because EngineScriptHolder
  // is listed first among the bases.
  RetranscriptionStopTest()
      : RetranscriptionTest(std::make_unique<test::FakeSpeechEngineLoader>(script)) {}

  void SetUp() override {
    RetranscriptionTest::SetUp();
    // A few bytes are enough for the scripted loader, which must reach ready within 5 s.
    const QString folder = dir.filePath("models/openai_whisper-tiny.en");
    QDir().mkpath(folder);
    QFile model(folder + "/ggml-tiny.en.bin");
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("model");
    model.close();
    service.preload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() == LoadState::ready(); }, 5000));
    // Holding is switched on only after loading, so it affects just the transcription the test
    // starts.
    script.holdTranscriptions = true;
  }
};

TEST_F(RetranscriptionStopTest, CancelStopsTheEngineWork) {
  ASSERT_TRUE(retranscription.start(record));
  // Waits until the engine has really been asked to transcribe before discarding.
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.transcribeCalls == 1; }, 5000));
  // discard ends the retranscription at once, while the engine's abort arrives later and is waited
  // for on its own.
  retranscription.discard();
  EXPECT_FALSE(retranscription.isRunning());
  EXPECT_TRUE(QTest::qWaitFor([&] { return script.abortedTranscriptions == 1; }, 15'000));
}

}  // namespace
