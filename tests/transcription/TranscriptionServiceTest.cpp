#include "transcription/TranscriptionService.h"

#include "FakeSpeechEngine.h"
#include "core/Preferences.h"
#include "engine/Engine.h"
#include "platform/speech/LocalSpeechEngine.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace murmelo;
using murmelo::test::FakeEngineScript;
using murmelo::test::FakeSpeechEngineLoader;
using Case = LoadState::Case;

namespace {

constexpr ModelVariant testVariants[] = {{"openai_whisper-test", "ggml-test.bin", 0, ""},
                                         {"openai_whisper-other", "ggml-other.bin", 0, ""},
                                         {"openai_whisper-missing", "ggml-missing.bin", 0, ""}};

template <typename T>
void settle(const QFuture<T>& future) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
  QCoreApplication::processEvents();  // let continuations on the main thread run
}

// The message of the exception a finished future holds, or "" when it holds none.
template <typename T>
std::string failureOf(QFuture<T> future) {
  try {
    future.waitForFinished();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

class TranscriptionServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install("openai_whisper-test", "ggml-test.bin");
    install("openai_whisper-other", "ggml-other.bin");
    prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-test"));
    auto runner = std::make_unique<EngineRunner>(
        std::make_unique<FakeSpeechEngineLoader>(script),
        ModelStore(dir.filePath("models"), QUrl(QStringLiteral("http://127.0.0.1:9")),
                   testVariants));
    service = std::make_unique<TranscriptionService>(prefs, std::move(runner));
  }

  void preloadAndSettle() { settle(service->preload()); }

  void install(const QString& variant, const QString& file) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath("models/" + variant)));
    QFile model(dir.filePath("models/" + variant + "/" + file));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("model");
  }

  // The text of a finished transcription.
  QString textOf(const QFuture<QString>& future) {
    settle(future);
    return future.result();
  }

  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  FakeEngineScript script;
  std::unique_ptr<TranscriptionService> service;
};

TEST(LoadStateTest, StatusTexts) {
  const std::vector<std::pair<LoadState, QString>> cases{
      {LoadState::idle(), "Not loaded"},
      {LoadState::loading(), "Loading model…"},
      {LoadState::ready(), "Ready"},
      {LoadState::failed("Unknown model \"x\""), "Failed: Unknown model \"x\""},
      {LoadState::downloading(0.426), "Downloading 42%"},  // truncated, not rounded
      {LoadState::downloading(0.999), "Downloading 99%"},
      {LoadState::downloading(0), "Downloading 0%"},
      {LoadState::downloading(1), "Downloading 100%"},
      {LoadState::downloading(std::nan("")), "Downloading 0%"},
      {LoadState::switching("Whisper Small", -1), "Ready · loading Whisper Small…"},
      {LoadState::switching("Whisper Small", 0.426), "Ready · downloading Whisper Small 42%"},
      {LoadState::switchFailed("Could not switch to Whisper Small: gone"), "Ready"},
  };
  for (const auto& [state, text] : cases) EXPECT_EQ(state.statusText(), text);
}

TEST_F(TranscriptionServiceTest, PreloadLoadsTheConfiguredModelOnce) {
  QSignalSpy changes(service.get(), &TranscriptionService::stateChanged);
  EXPECT_EQ(service->state(), LoadState::idle());
  preloadAndSettle();
  EXPECT_EQ(service->state(), LoadState::ready());
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[0][0].value<LoadState>(), LoadState::loading());
  EXPECT_EQ(changes[1][0].value<LoadState>(), LoadState::ready());
  ASSERT_EQ(script.loadedPaths.size(), 1u);
  EXPECT_EQ(script.loadedPaths[0], dir.filePath("models/openai_whisper-test/ggml-test.bin"));

  preloadAndSettle();  // a successful load is never repeated
  EXPECT_EQ(script.loadedPaths.size(), 1u);
  EXPECT_EQ(changes.size(), 2);
}

TEST_F(TranscriptionServiceTest, SecondPreloadWhileLoadingDoesNothing) {
  script.holdLoads = true;
  const QFuture<void> first = service->preload();
  EXPECT_EQ(service->state(), LoadState::loading());
  const QFuture<void> second = service->preload();
  EXPECT_TRUE(second.isFinished());
  script.release();
  settle(first);
  EXPECT_EQ(service->state(), LoadState::ready());
  EXPECT_EQ(script.loadedPaths.size(), 1u);
}

TEST_F(TranscriptionServiceTest, FailedPreloadKeepsTheMessageAndCanBeRetried) {
  QSignalSpy changes(service.get(), &TranscriptionService::stateChanged);
  script.loadError = "The model file is truncated";
  preloadAndSettle();
  EXPECT_EQ(service->state(), LoadState::failed("The model file is truncated"));
  EXPECT_EQ(service->statusText(), "Failed: The model file is truncated");

  // A retry that fails otherwise reports its own reason, not the first one's.
  script.loadError = "The model file cannot be read";
  preloadAndSettle();
  ASSERT_EQ(changes.size(), 4);
  EXPECT_EQ(changes[3][0].value<LoadState>(), LoadState::failed("The model file cannot be read"));

  preloadAndSettle();
  EXPECT_EQ(service->state(), LoadState::ready());
  EXPECT_EQ(script.loadedPaths.size(), 3u);
}

TEST_F(TranscriptionServiceTest, UnknownVariantFailsWithoutLoading) {
  // The service follows the preference: setting it starts the load.
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-nonexistent"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->state().kind == Case::failed; }, 5000));
  preloadAndSettle();  // a retry fails the same way
  EXPECT_EQ(service->state().kind, Case::failed);
  EXPECT_TRUE(service->state().message.contains("openai_whisper-nonexistent"));
  EXPECT_TRUE(script.loadedPaths.empty());
}

TEST_F(TranscriptionServiceTest, TranscribeBeforeReadyIsNotReadyAndLeavesTheEngineAlone) {
  const auto expectNotReady = [&](const char* when) {
    QFuture<QString> result = service->transcribe("/tmp/x.wav");
    ASSERT_TRUE(result.isFinished()) << when;
    try {
      result.waitForFinished();
      ADD_FAILURE() << when << ": no error";
    } catch (const TranscriptionException& e) {
      EXPECT_EQ(e.error(), TranscriptionError::notReady) << when;
    }
  };
  expectNotReady("idle");
  script.holdLoads = true;
  script.loadError = "bad model";
  const QFuture<void> loading = service->preload();
  expectNotReady("loading");
  script.release();
  settle(loading);
  expectNotReady("failed");
  EXPECT_EQ(script.transcribeCalls, 0);
}

TEST_F(TranscriptionServiceTest, LanguageNamesMapToCodes) {
  const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
      {"English", "en"},
      {"Spanish", "es"},
      {"Japanese", "ja"},
      {"Auto-detect", std::nullopt},
      {"French", std::nullopt},
      {"english", std::nullopt},
      {std::nullopt, std::nullopt},  // key absent
  };
  preloadAndSettle();
  for (const auto& [name, code] : cases) {
    if (name) {
      prefs.set(QLatin1String(keys::modelLanguage), *name);
    } else {
      prefs.remove(QLatin1String(keys::modelLanguage));
    }
    const QFuture<QString> text = service->transcribe("/tmp/x.wav");
    settle(text);
    EXPECT_EQ(script.lastOptions.language, code) << name.value_or("(absent)").toStdString();
  }
}

// What the model decodes with: the service's options as the engine receives them.
TEST_F(TranscriptionServiceTest, TheEngineDecodesWithThePathTemperatureAndFixedSettings) {
  preloadAndSettle();
  prefs.set(QLatin1String(keys::modelTemperature), 0.3);
  settle(service->transcribe("/recordings/one.wav"));
  EXPECT_EQ(script.lastPath, "/recordings/one.wav");
  EXPECT_TRUE(script.lastOptions.voiceGate);
  const engine::DecodeOptions o = toEngineOptions(script.lastOptions);
  EXPECT_EQ(o.temperature, 0.3f);
  EXPECT_FALSE(o.translate);
  EXPECT_EQ(o.temperatureIncrement, 0.2f);
  EXPECT_EQ(o.temperatureFallbackCount, 5);
  EXPECT_EQ(o.sampleLength, 224);
  EXPECT_EQ(o.topK, 5);
  EXPECT_FALSE(o.withoutTimestamps);
  EXPECT_FALSE(o.suppressBlank);
  EXPECT_FALSE(o.suppressNonSpeech);
  EXPECT_TRUE(o.suppressTokens.empty());
  EXPECT_FALSE(o.maxInitialTimestamp.has_value());
  EXPECT_EQ(o.beamSize, 5);
  EXPECT_EQ(o.compressionRatioThreshold, 2.4f);
  EXPECT_EQ(o.logProbThreshold, -1.0f);
  EXPECT_EQ(o.firstTokenLogProbThreshold, -1.5f);
  EXPECT_EQ(o.noSpeechThreshold, 0.6f);

  EXPECT_FALSE(o.encodeOnlyNeeded);

  // A live pass: a glance, greedy and once, over the audio heard alone.
  settle(service->transcribe("/recordings/so-far.wav", {}, TranscriptionService::Pass::live));
  const engine::DecodeOptions live = toEngineOptions(script.lastOptions);
  EXPECT_EQ(live.temperature, 0.3f);
  EXPECT_EQ(live.beamSize, 1);
  EXPECT_EQ(live.temperatureFallbackCount, 0);
  EXPECT_TRUE(live.encodeOnlyNeeded);
  EXPECT_TRUE(script.lastOptions.voiceGate);

  prefs.remove(QLatin1String(keys::modelTemperature));
  settle(service->transcribe("/recordings/two.wav"));
  EXPECT_EQ(toEngineOptions(script.lastOptions).temperature, 0.0f);
}

// The beam-size field is free text: what reaches the engine from what was typed.
TEST_F(TranscriptionServiceTest, TheBeamSizePreferenceReachesTheEngine) {
  preloadAndSettle();
  const std::vector<std::pair<QString, int>> cases = {{"3", 3}, {" 8 ", 8},  {"1", 1},
                                                      {"", 5},  {"wide", 5}, {"2.5", 5},
                                                      {"0", 1}, {"-4", 1},   {"100000", 16}};
  for (const auto& [stored, beam] : cases) {
    prefs.set(QLatin1String(keys::modelBeamSize), stored);
    settle(service->transcribe("/recordings/one.wav"));
    EXPECT_EQ(toEngineOptions(script.lastOptions).beamSize, beam) << stored.toStdString();
  }
  prefs.remove(QLatin1String(keys::modelBeamSize));
  settle(service->transcribe("/recordings/one.wav"));
  EXPECT_EQ(script.lastOptions.beamSize, 5);
}

// The engine's defaults equal the dictation's settings, so a setting the mapping dropped
// would pass the test above unnoticed: here every one differs from its default.
TEST(ToEngineOptions, CarriesEverySettingThrough) {
  DecodingOptions in;
  in.task = SpeechTask::translate;
  in.language = QStringLiteral("fr");
  in.temperature = 0.7f;
  in.temperatureIncrementOnFallback = 0.1f;
  in.temperatureFallbackCount = 3;
  in.sampleLength = 100;
  in.topK = 9;
  in.beamSize = 4;
  in.withoutTimestamps = true;
  in.maxInitialTimestamp = 1.5f;
  in.suppressBlank = true;
  in.suppressTokens = {7, 11};
  in.suppressNonSpeechSymbols = true;
  in.compressionRatioThreshold = 3.0f;
  in.logProbThreshold = -2.0f;
  in.firstTokenLogProbThreshold = -3.0f;
  in.noSpeechThreshold = 0.9f;

  const engine::DecodeOptions out = toEngineOptions(in);
  EXPECT_TRUE(out.translate);
  EXPECT_EQ(out.language, "fr");
  EXPECT_EQ(out.temperature, 0.7f);
  EXPECT_EQ(out.temperatureIncrement, 0.1f);
  EXPECT_EQ(out.temperatureFallbackCount, 3);
  EXPECT_EQ(out.sampleLength, 100);
  EXPECT_EQ(out.topK, 9);
  EXPECT_EQ(out.beamSize, 4);
  EXPECT_TRUE(out.withoutTimestamps);
  EXPECT_EQ(out.maxInitialTimestamp, std::optional<float>(1.5f));
  EXPECT_TRUE(out.suppressBlank);
  EXPECT_EQ(out.suppressTokens, (std::vector<int32_t>{7, 11}));
  EXPECT_TRUE(out.suppressNonSpeech);
  EXPECT_EQ(out.compressionRatioThreshold, 3.0f);
  EXPECT_EQ(out.logProbThreshold, -2.0f);
  EXPECT_EQ(out.firstTokenLogProbThreshold, -3.0f);
  EXPECT_EQ(out.noSpeechThreshold, 0.9f);
  EXPECT_EQ(toEngineOptions(DecodingOptions{}).language, "");  // detect
}

TEST_F(TranscriptionServiceTest, JoinsSegmentTextsAndTrimsOnlyTheEnds) {
  const std::vector<std::pair<std::vector<QString>, QString>> cases{
      {{" Hello", " world."}, "Hello  world."},  // inner double space stays
      {{"One.", "Two."}, "One. Two."},
      {{"\n line\n", "next "}, "line\n next"},
      {{}, ""},
      {{"  ", "\n"}, ""},  // silence: an empty string, not an error
  };
  preloadAndSettle();
  for (const auto& [texts, expected] : cases) {
    script.segments.clear();
    for (const QString& text : texts) script.segments.push_back({text, 0, 1});
    QFuture<QString> result = service->transcribe("/tmp/x.wav");
    settle(result);
    EXPECT_EQ(result.result(), expected);
  }
}

// The runner's operations run in the order asked, one at a time: a transcription queued
// behind a load sees the engine that load made.
TEST_F(TranscriptionServiceTest, RunnerQueuesTranscriptionBehindALoad) {
  script.holdLoads = true;
  script.segments = {{"queued", 0, 1}};
  QFuture<void> load = service->runner().load("openai_whisper-test");
  QFuture<std::vector<SpeechSegment>> text = service->runner().transcribe("/tmp/x.wav", {});
  QTest::qWait(50);
  EXPECT_FALSE(text.isFinished());
  script.release();
  settle(text);
  EXPECT_TRUE(load.isFinished());
  ASSERT_EQ(text.result().size(), 1u);
  EXPECT_EQ(text.result()[0].text, "queued");
}

// Quitting during a transcription must not wait for the engine to finish it.
TEST_F(TranscriptionServiceTest, DestroyingTheServiceStopsTheRunningTranscription) {
  preloadAndSettle();
  script.holdTranscriptions = true;
  const QFuture<QString> result = service->transcribe("/tmp/x.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.transcribeCalls == 1; }, 5000));
  service.reset();
  EXPECT_EQ(script.abortedTranscriptions, 1);
}

TEST_F(TranscriptionServiceTest, AbortStopsTheRunningTranscriptionAndSkipsQueuedOnes) {
  preloadAndSettle();
  script.holdTranscriptions = true;
  std::atomic<bool> cancelled = false;
  const auto abort = [&cancelled] { return cancelled.load(); };
  const QFuture<QString> running = service->transcribe("/tmp/1.wav", abort);
  const QFuture<QString> queued = service->transcribe("/tmp/2.wav", abort);
  const QFuture<QString> other = service->transcribe("/tmp/3.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return script.transcribeCalls == 1; }, 5000));
  EXPECT_TRUE(service->isBusy());
  cancelled = true;
  settle(queued);
  EXPECT_EQ(failureOf(running), "transcription aborted");
  EXPECT_EQ(failureOf(queued), "The transcription was cancelled");
  EXPECT_TRUE(service->isBusy());  // the third is still to run
  script.release();
  settle(other);
  EXPECT_EQ(failureOf(other), "");
  EXPECT_FALSE(service->isBusy());  // stopped, skipped and done ones alike are counted out
  EXPECT_EQ(script.abortedTranscriptions, 1);
  EXPECT_EQ(script.transcribeCalls, 2);
  EXPECT_EQ(script.lastPath, "/tmp/3.wav");
}

TEST_F(TranscriptionServiceTest, EngineErrorsReachTheCallerUnchanged) {
  preloadAndSettle();
  script.transcribeError = "Cannot read /tmp/x.wav: not a WAVE file";
  const QFuture<QString> result = service->transcribe("/tmp/x.wav");
  settle(result);
  EXPECT_EQ(failureOf(result), "Cannot read /tmp/x.wav: not a WAVE file");
  EXPECT_EQ(service->state(), LoadState::ready());
}

// A new choice is loaded beside the engine in use: dictations asked for meanwhile, and the
// one being transcribed when the choice was made, finish on the old model without waiting for
// the new one; the next one after the switch runs on the new model, and the old is freed.
TEST_F(TranscriptionServiceTest, ModelChangeWhileTranscribingKeepsTheOldEngineUntilTheNewIsReady) {
  preloadAndSettle();
  script.echoModel = true;
  script.holdTranscriptions = true;
  const QFuture<QString> during = service->transcribe("/tmp/during.wav");

  script.holdLoads = true;
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-other"));
  EXPECT_EQ(service->state(), LoadState::switching("Whisper Other", -1));
  EXPECT_EQ(service->statusText(), "Ready · loading Whisper Other…");
  const QFuture<QString> whileLoading = service->transcribe("/tmp/meanwhile.wav");
  script.releaseTranscriptions();
  EXPECT_EQ(textOf(during), "ggml-test.bin");
  EXPECT_EQ(textOf(whileLoading), "ggml-test.bin");  // did not wait for the held load
  EXPECT_EQ(service->loadedVariant(), "openai_whisper-test");
  EXPECT_TRUE(service->isBusy());  // the new model's load takes the cores

  script.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->state() == LoadState::ready(); }, 5000));
  EXPECT_FALSE(service->isBusy());
  EXPECT_EQ(service->loadedVariant(), "openai_whisper-other");
  EXPECT_EQ(textOf(service->transcribe("/tmp/after.wav")), "ggml-other.bin");
  EXPECT_EQ(script.liveEngines, 1);  // the old engine was freed
}

// Choices made faster than models load: only the last one is installed, and going back to
// the model in use abandons the change.
TEST_F(TranscriptionServiceTest, OnlyTheLastChoiceIsInstalled) {
  preloadAndSettle();
  script.echoModel = true;
  script.holdLoads = true;
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-other"));
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-test"));
  EXPECT_EQ(service->state(), LoadState::ready());
  EXPECT_EQ(service->pendingVariant(), "");
  script.release();
  QTest::qWait(100);
  QCoreApplication::processEvents();
  EXPECT_EQ(service->loadedVariant(), "openai_whisper-test");
  EXPECT_EQ(textOf(service->transcribe("/tmp/x.wav")), "ggml-test.bin");
}

TEST_F(TranscriptionServiceTest, AFailedChangeKeepsTheModelInUse) {
  preloadAndSettle();
  script.echoModel = true;
  script.loadError = "The model file is truncated";
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-other"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->pendingVariant().isEmpty(); }, 5000));
  EXPECT_EQ(service->state(), LoadState::switchFailed("Could not switch to Whisper Other: The "
                                                      "model file is truncated"));
  EXPECT_EQ(service->statusText(), "Ready");
  EXPECT_EQ(textOf(service->transcribe("/tmp/x.wav")), "ggml-test.bin");
  // The setting names the model that transcribes: the picker shows it, a restart loads it.
  EXPECT_EQ(prefs.string(QLatin1String(keys::modelVariant)), "openai_whisper-test");
}

// Where two models would not fit in the memory free, the one in use goes before the new one
// loads: at no moment are both in memory.
TEST_F(TranscriptionServiceTest, AModelTooBigToLoadBesideTheOneInUseReplacesIt) {
  preloadAndSettle();
  service->setAvailableMemory([] { return std::optional<qint64>(64LL << 20); });
  script.echoModel = true;
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-other"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return service->state() == LoadState::ready() &&
               service->loadedVariant() == "openai_whisper-other";
      },
      5000))
      << service->statusText().toStdString();
  EXPECT_EQ(textOf(service->transcribe("/tmp/x.wav")), "ggml-other.bin");
  EXPECT_EQ(script.liveEngines, 1);
  EXPECT_EQ(script.mostLiveEngines, 1);
}

// A model chosen while the first load runs is loaded when that load fails, not forgotten.
TEST_F(TranscriptionServiceTest, AChoiceMadeDuringAFailingLoadIsLoadedAfterIt) {
  script.holdLoads = true;
  script.loadError = "The model file is truncated";
  QFuture<void> first = service->preload();
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-other"));
  script.release();
  settle(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->state() == LoadState::ready(); }, 5000))
      << service->statusText().toStdString();
  EXPECT_EQ(service->loadedVariant(), "openai_whisper-other");
}

// A first start downloads nothing before the walkthrough is done; a model chosen there that is
// on disk loads at once, without a restart.
TEST_F(TranscriptionServiceTest, FirstRunWaitsForTheWalkthroughBeforeDownloading) {
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-missing"));
  preloadAndSettle();
  EXPECT_EQ(service->state(), LoadState::idle());  // no download was attempted
  EXPECT_TRUE(script.loadedPaths.empty());

  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-other"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->state() == LoadState::ready(); }, 5000));
  EXPECT_EQ(service->loadedVariant(), "openai_whisper-other");

  // Once the walkthrough is done, a missing model is fetched (here from a closed port).
  prefs.set(QLatin1String(keys::modelVariant), QStringLiteral("openai_whisper-missing"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->pendingVariant().isEmpty(); }, 5000));
  EXPECT_TRUE(service->state().message.contains("not downloaded yet"));
  prefs.set(QLatin1String(keys::onboardingHasSeen), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->pendingVariant().isEmpty(); }, 5000));
  EXPECT_TRUE(service->state().message.contains("Cannot reach"))
      << service->state().message.toStdString();
  EXPECT_EQ(service->loadedVariant(), "openai_whisper-other");
}

}  // namespace
