// The walkthrough driven as a user would: navigation, the finish callback, and what the
// pages do with the preferences and the microphone.
#include "onboarding/views/OnboardingView.h"

#include "core/Preferences.h"
#include "ui/CapsuleButton.h"
#include "onboarding/MicrophoneCheck.h"
#include "onboarding/views/KeyAccessStep.h"
#include "onboarding/views/HotkeyStep.h"
#include "onboarding/views/MicStep.h"
#include "onboarding/views/ModelCard.h"
#include "onboarding/views/ModelStep.h"
#include "onboarding/views/StatusLine.h"
#include "onboarding/views/StepDots.h"
#include "transcription/ModelStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace murmelo;

namespace {

// A microphone that delivers a steady tone from its own thread while a stream runs.
class ToneInput : public AudioInput {
 public:
  // Each started stream sends a block of 1024 samples at 0.25 to the block handler every 20 ms
  // from its own thread, and counts itself in its ToneInput's openStreams until stopped, so a test
  // can see whether a page has closed its microphone.
  class Stream : public AudioCaptureStream {
   public:
    explicit Stream(ToneInput& input) : input_(input) {}
    // Stopping here makes sure the worker thread is joined before the std::thread member is
    // destroyed; destroying a thread that is still joinable would call std::terminate.
    ~Stream() override { stop(); }
    std::optional<QString> enableVoiceProcessing() override { return std::nullopt; }
    AudioFormat format() const override { return {16000, 1}; }
    // The failure handler is never stored or called, so a test stream cannot fail.
    std::optional<QString> start(BlockHandler onBlock, FailureHandler) override {
      running_ = true;
      ++input_.openStreams;
      // The thread captures this, so the stream must not be destroyed before stop() has joined it,
      // which the destructor ensures.
      thread_ = std::thread([this, onBlock] {
        std::vector<float> block(1024, 0.25f);
        while (running_) {
          onBlock(AudioBlock{block, format()});
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
      return std::nullopt;
    }
    void stop() override {
      // The exchange makes stop() idempotent: a second call, or a call on a stream that never
      // started, returns without joining or decrementing, so openStreams cannot go below the
      // number of streams actually started.
      if (!running_.exchange(false)) return;
      thread_.join();
      --input_.openStreams;
    }

   private:
    ToneInput& input_;
    // Atomic because the worker loop reads it while stop() clears it from another thread.
    std::atomic<bool> running_ = false;
    std::thread thread_;
  };

  // Flipping this flag, as the microphone test does before going back, makes the microphone page
  // report that no microphone is available.
  bool requestMicrophoneAccess() override { return available; }
  // The argument is ignored; a stream only counts towards openStreams once start() is called.
  std::unique_ptr<AudioCaptureStream> createStream(int) override {
    return std::make_unique<Stream>(*this);
  }

  bool available = true;
  std::atomic<int> openStreams = 0;
};

class OnboardingViewTest : public ::testing::Test {
 protected:
  // The view is built on first use, so a test can first place files or set flags, as the model
  // test does with its installed model. The keys lambda reads keysVisible at every call, so a
  // later change is seen.
  OnboardingView& view() {
    if (!view_) {
      view_ = std::make_unique<OnboardingView>(
          OnboardingView::Services{
              prefs, models, audio, [this] { return keysVisible; }, {}, nullptr, {}},
          OnboardingStep::welcome, [this] { ++finished; });
      // With animation off, each click's change of step can be checked immediately, without
      // waiting.
      view_->setAnimated(false);
      view_->resize(800, 600);
      view_->show();
    }
    return *view_;
  }

  template <typename Page>
  Page* page() {
    // qobject_cast yields null when the current page is of another type, which the tests catch
    // with ASSERT_TRUE.
    return qobject_cast<Page*>(view().page());
  }

  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  ModelStore models{dir.filePath("models"), QUrl("http://127.0.0.1:9")};
  std::shared_ptr<ToneInput> audio = std::make_shared<ToneInput>();
  bool keysVisible = false;
  int finished = 0;
  // Declared last so it is destroyed first, while prefs, models, audio and the fixture captured by
  // its lambdas still exist.
  std::unique_ptr<OnboardingView> view_;
};

TEST_F(OnboardingViewTest, WalksForwardAndBackAndFinishesOnce) {
  EXPECT_FALSE(view().backButton().isEnabled());
  view().backButton().click();
  EXPECT_EQ(view().step(), OnboardingStep::welcome);

  const OnboardingStep order[] = {OnboardingStep::mic, OnboardingStep::keyAccess,
                                  OnboardingStep::hotkey, OnboardingStep::model};
  for (OnboardingStep expected : order) {
    view().continueButton().click();  // no page holds the user back, granted or not
    EXPECT_EQ(view().step(), expected);
    // The dots are numbered one below the step's enum value, and the welcome step comes before the
    // first of them.
    EXPECT_EQ(view().dots().current(), int(expected) - 1);
    EXPECT_TRUE(view().backButton().isEnabled());
  }
  EXPECT_EQ(view().continueButton().text(), "Start dictating");
  EXPECT_EQ(finished, 0);
  view().continueButton().click();
  EXPECT_EQ(finished, 1);
  // Finishing only calls the callback; the view stays on the last page.
  EXPECT_EQ(view().step(), OnboardingStep::model);

  view().backButton().click();
  EXPECT_EQ(view().step(), OnboardingStep::hotkey);
  EXPECT_EQ(view().continueButton().text(), "Continue");
  // Neither finishing nor going back stores the seen flag; that is left to whoever receives the
  // finish callback.
  EXPECT_FALSE(prefs.boolValue(QLatin1String(keys::onboardingHasSeen)));
}

TEST_F(OnboardingViewTest, MicrophonePageMetersATestThatEndsWithThePage) {
  view().setStep(OnboardingStep::mic);
  auto* mic = page<MicStep>();
  ASSERT_TRUE(mic);
  // The status is filled in asynchronously, so it is polled for rather than read immediately.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mic->status().text().isEmpty(); }, 2000));
  EXPECT_EQ(mic->status().text(), "Microphone ready.");

  mic->startTest();
  // The tone's steady 0.25 samples should lift the meter above 0.2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mic->check()->level() > 0.2f; }, 2000));
  EXPECT_EQ(audio->openStreams, 1);
  view().continueButton().click();
  // Leaving the page stops the test stream, bringing the count back to zero.
  EXPECT_EQ(audio->openStreams, 0);

  audio->available = false;
  view().backButton().click();
  // Going back creates a new page, so the pointer is fetched again.
  mic = page<MicStep>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mic->status().text().isEmpty(); }, 2000));
  EXPECT_TRUE(mic->status().text().startsWith("No microphone is available"));
  mic->startTest();
  // Without microphone access, starting a test opens no stream.
  EXPECT_EQ(audio->openStreams, 0);
}

TEST_F(OnboardingViewTest, KeyAccessPageNoticesAccessWhileShown) {
  view().setStep(OnboardingStep::keyAccess);
  auto* keys = page<KeyAccessStep>();
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->status().text(), "Murmelo cannot see your keys yet.");
  keysVisible = true;
  // The page keeps asking while it is shown, so the change of keysVisible is noticed within the
  // timeout.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return keys->status().text() == "Murmelo can see your hotkey."; }, 3000));
}

TEST_F(OnboardingViewTest, HotkeyChipsChooseTheSupportedKeys) {
  view().setStep(OnboardingStep::hotkey);
  auto* hotkey = page<HotkeyStep>();
  ASSERT_TRUE(hotkey);
  EXPECT_EQ(hotkey->chipTexts(),
            (QStringList{"Left Alt", "Right Alt", "Left Super", "Right Super"}));
  EXPECT_EQ(hotkey->keycapLabel(), "Left Alt");
  EXPECT_TRUE(hotkey->chip("left-option")->isChecked());

  // A chip click stores the key in the preferences immediately and moves the check mark.
  hotkey->chip("right-option")->click();
  EXPECT_EQ(prefs.stringValue(QLatin1String(keys::hotkeyKeyID)), "right-option");
  EXPECT_EQ(hotkey->keycapLabel(), "Right Alt");
  EXPECT_TRUE(hotkey->chip("right-option")->isChecked());
  EXPECT_FALSE(hotkey->chip("left-option")->isChecked());
}

TEST_F(OnboardingViewTest, ModelPageShowsTheStoredChoiceAndWhatIsInstalled) {
  QDir().mkpath(dir.filePath("models/openai_whisper-base"));
  QFile model(dir.filePath("models/openai_whisper-base/ggml-base.bin"));
  ASSERT_TRUE(model.open(QIODevice::WriteOnly));
  model.write("model");
  model.close();

  view().setStep(OnboardingStep::model);
  auto* step = page<ModelStep>();
  ASSERT_TRUE(step);
  // The stored variant is none of the five: the recommended one is preselected, not stored.
  EXPECT_TRUE(step->card("small")->isChosen());
  // Highlight widths are 2 for the chosen card, 1 for the recommended card and 0 for the rest, as
  // the checks after the click show.
  EXPECT_EQ(step->card("small")->highlightWidth(), 2);
  EXPECT_EQ(step->downloadText(), "Small is not downloaded yet (488 MB).");
  EXPECT_FALSE(prefs.stringValue(QLatin1String(keys::modelVariant)));

  step->card("base")->click();
  // Unlike the preselection, a card the user clicks is stored immediately.
  EXPECT_EQ(prefs.stringValue(QLatin1String(keys::modelVariant)), "openai_whisper-base");
  EXPECT_TRUE(step->card("base")->isChosen());
  EXPECT_EQ(step->card("base")->highlightWidth(), 2);
  EXPECT_EQ(step->card("small")->highlightWidth(), 1);  // still recommended
  EXPECT_EQ(step->card("large")->highlightWidth(), 0);
  EXPECT_EQ(step->downloadText(), "Base is installed and ready.");
}

}  // namespace
