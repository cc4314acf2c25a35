/*
 * Tests AudioRecorder against a FakeInput the test drives by hand. The recorder asks the input for
 * microphone access and a capture stream, then receives the blocks the test feeds. It writes them
 * as 16 kHz mono 16-bit WAV files in the recordings folder, and reports level, silence, pause and
 * timeout callbacks on the main thread. The tests cover format and file modes, idle and repeated
 * calls, failed and asynchronous starts, snapshots of the recording so far, time limits, a lost
 * stream, a full disk, noise-suppression logging and the start-cue filter. The fixture declares
 * the folder, preferences and input before the recorder, so all three outlive it.
 */
#include "AudioTestSignals.h"
#include "capture/AudioRecorder.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/audio/SoundCues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace murmelo {
namespace {

using test::readWave;
using test::sine;

// A capture source the test drives by hand: blocks and failures arrive when the test says.
class FakeInput : public AudioInput {
 public:
  // granted answers the access request, format is what every stream reports, startError makes
  // start fail with that text, and voiceProcessingError is what enableVoiceProcessing returns.
  bool granted = true;
  AudioFormat format{44100, 2};
  std::optional<QString> startError;
  std::optional<QString> voiceProcessingError;

  bool requestMicrophoneAccess() override { return granted; }
  // Every stream refers back to this input, so the input must outlive the streams it hands out.
  std::unique_ptr<AudioCaptureStream> createStream(int) override {
    return std::make_unique<Stream>(*this);
  }

  // Delivers `samples` in blocks of 1024 frames, as the capture thread would.
  void feed(const std::vector<float>& samples) {
    // A block holds 1024 frames of interleaved samples, i.e. 2048 floats for stereo. The last
    // block may be shorter.
    const size_t block = 1024 * size_t(format.channels);
    for (size_t at = 0; at < samples.size(); at += block) {
      const size_t count = std::min(block, samples.size() - at);
      // Blocks reach the recorder only while a stream is started; otherwise they are dropped. The
      // handler runs on whichever thread calls feed.
      if (running_ && running_->onBlock) {
        running_->onBlock(AudioBlock{{samples.data() + at, count}, format});
      }
    }
  }
  void fail(const QString& reason) {
    if (running_ && running_->onFailure) running_->onFailure(reason);
  }
  bool running() const { return running_ != nullptr; }

 private:
  struct Stream : AudioCaptureStream {
    explicit Stream(FakeInput& owner) : owner(owner) {}
    // Destroying a stream stops it, so running_ never points at a freed stream.
    ~Stream() override { stop(); }
    std::optional<QString> enableVoiceProcessing() override { return owner.voiceProcessingError; }
    AudioFormat format() const override { return owner.format; }
    std::optional<QString> start(BlockHandler block, FailureHandler failure) override {
      if (owner.startError) return owner.startError;
      onBlock = std::move(block);
      onFailure = std::move(failure);
      owner.running_ = this;
      return std::nullopt;
    }
    void stop() override {
      // A stream clears running_ only if it is the one running, so stopping an older stream never
      // detaches a newer one.
      if (owner.running_ == this) owner.running_ = nullptr;
    }
    FakeInput& owner;
    BlockHandler onBlock;
    FailureHandler onFailure;
  };
  Stream* running_ = nullptr;
};

AudioRecorder::Options optionsFor(const QString& folder,
                                  std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  AudioRecorder::Options options;
  options.recordingsDirectory = folder;
  options.maximumDuration = limit;
  return options;
}

class AudioRecorderTest : public testing::Test {
 protected:
  AudioRecorderTest()
      : preferences(dir.filePath("preferences.json")),
        recorder(preferences, input, optionsFor(dir.filePath("recordings"))) {}

  // Runs the action and returns the kind of RecorderError it throws. If nothing is thrown, a test
  // failure is recorded.
  RecorderError::Kind errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const RecorderError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "no error raised";
    return RecorderError::Kind::fileNotOpen;
  }
  // Lists only files, so the recordings folder's contents are compared by file name.
  QStringList recordings() const { return QDir(dir.filePath("recordings")).entryList(QDir::Files); }

  QTemporaryDir dir;
  Preferences preferences;
  FakeInput input;
  AudioRecorder recorder;
};

// One second of a 440 Hz sine at amplitude 0.5 is fed as 44.1 kHz stereo. It must come out as
// about 1 s of 16 kHz mono, with an RMS of 0.5 / √2 ≈ 0.354.
TEST_F(AudioRecorderTest, WritesSixteenKilohertzMonoPcmAndReportsThePeak) {
  QElapsedTimer outside;
  outside.start();
  recorder.start();
  ASSERT_EQ(recorder.state(), AudioRecorder::State::recording);
  input.feed(sine(440, 0.5, 1.0, input.format));
  // The 200 ms wait sets the lower bound for the reported duration.
  QTest::qWait(200);
  const AudioRecorder::Recording recording = recorder.stop();
  // In nanoseconds: whole milliseconds would cut off up to one from the time around.
  const double outsideSeconds = static_cast<double>(outside.nsecsElapsed()) / 1e9;

  EXPECT_EQ(recorder.state(), AudioRecorder::State::idle);
  EXPECT_EQ(recordings(), QStringList{QFileInfo(recording.url).fileName()});
  const auto wave = readWave(recording.url.toStdString());
  ASSERT_TRUE(wave.opened);
  EXPECT_EQ(wave.info.samplerate, 16000);
  EXPECT_EQ(wave.info.channels, 1);
  EXPECT_EQ(wave.majorFormat(), SF_FORMAT_WAV);
  EXPECT_EQ(wave.subFormat(), SF_FORMAT_PCM_16);
  EXPECT_NEAR(wave.seconds(), 1.0, 0.01);
  EXPECT_NEAR(recording.peakLevel, 0.5 / std::sqrt(2.0), 0.01);  // RMS of the sine
  // The time from start to stop: at least the wait in between, at most the time around it.
  EXPECT_GE(recording.duration, 0.2);
  EXPECT_LE(recording.duration, outsideSeconds);
}

// Under the common umask 022 every user of the machine could listen to the recordings.
TEST_F(AudioRecorderTest, RecordingsAreTheOwnersAloneWhateverTheUmask) {
  // The umask is set to 022 on purpose. The folder must still be 0700 and the file 0600, and the
  // old umask is put back afterwards.
  const mode_t umaskBefore = ::umask(022);
  recorder.start();
  input.feed(sine(440, 0.5, 0.2, input.format));
  const AudioRecorder::Recording recording = recorder.stop();
  ::umask(umaskBefore);
  const auto modeOf = [](const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(dir.filePath("recordings")), 0700u);
  EXPECT_EQ(modeOf(recording.url), 0600u);
}

TEST_F(AudioRecorderTest, CancelRemovesTheFileAndIdleCallsAreHandled) {
  // Stopping while idle throws fileNotOpen; cancelling while idle does nothing.
  EXPECT_EQ(errorOf([&] { recorder.stop(); }), RecorderError::Kind::fileNotOpen);
  recorder.cancel();  // idle: nothing happens

  recorder.start();
  input.feed(sine(440, 0.5, 0.2, input.format));
  recorder.cancel();
  EXPECT_EQ(recorder.state(), AudioRecorder::State::idle);
  EXPECT_FALSE(input.running());
  EXPECT_TRUE(recordings().isEmpty());
  EXPECT_EQ(errorOf([&] { recorder.stop(); }), RecorderError::Kind::fileNotOpen);
}

TEST_F(AudioRecorderTest, SecondStartLeavesTheFirstRecordingUntouched) {
  recorder.start();
  input.feed(sine(440, 0.5, 0.5, input.format));
  // The second start throws alreadyRecording and leaves the recording running, so both half
  // seconds end up in a single 1 s file.
  EXPECT_EQ(errorOf([&] { recorder.start(); }), RecorderError::Kind::alreadyRecording);
  input.feed(sine(440, 0.5, 0.5, input.format));
  const auto recording = recorder.stop();
  EXPECT_NEAR(readWave(recording.url.toStdString()).seconds(), 1.0, 0.01);
  EXPECT_EQ(recordings().size(), 1);
}

TEST_F(AudioRecorderTest, StartFailuresLeaveTheRecorderIdle) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    RecorderError::Kind expected;
  };
  const std::vector<Case> cases = {
      {"no microphone", [&] { input.granted = false; }, RecorderError::Kind::permissionDenied},
      {"stream refused", [&] { input.startError = "no such source"; },
       RecorderError::Kind::engineStartFailed},
      {"unusable format",
       [&] {
         // A sample rate of 0 leaves nothing to convert from, so start fails at the format
         // converter.
         input.format = {0, 2};
       },
       RecorderError::Kind::formatConverterFailed},
  };
  for (const Case& c : cases) {
    FakeInput fresh;
    // The fixture's recorder was built on this input, so each case is arranged by resetting that
    // object in place.
    input = fresh;
    c.arrange();
    EXPECT_EQ(errorOf([&] { recorder.start(); }), c.expected) << c.name;
    EXPECT_EQ(recorder.state(), AudioRecorder::State::idle) << c.name;
    EXPECT_FALSE(input.running()) << c.name;
  }
  input = FakeInput();
  QFile blocker(dir.filePath("blocked"));
  // A plain file at the folder's path makes the recordings folder impossible to create, which
  // start reports as fileOpenFailed.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  AudioRecorder blocked(preferences, input, optionsFor(dir.filePath("blocked")));
  EXPECT_EQ(errorOf([&] { blocked.start(); }), RecorderError::Kind::fileOpenFailed);
  EXPECT_EQ(blocked.state(), AudioRecorder::State::idle);
}

TEST_F(AudioRecorderTest, CallbacksArriveOnTheMainThreadAndNeverAfterStop) {
  // 200 ms of auto-pause turns the silence rule on with a 0.2 s timeout.
  preferences.set(keys::audioAutoPauseMs, QStringLiteral("200"));
  // Media time advances by one block's length per metered block.
  double mediaTime = 1;
  AudioRecorder::Options options = optionsFor(dir.filePath("recordings"));
  // Each call advances media time by one 1024-frame block at 44.1 kHz, about 23 ms.
  options.mediaClock = [&mediaTime] { return mediaTime += 1024 / 44100.0; };
  AudioRecorder clocked(preferences, input, options);
  std::vector<float> levels;
  int timeouts = 0;
  bool offMainThread = false;
  clocked.onLevel = [&](float level) {
    levels.push_back(level);
    offMainThread |= QThread::currentThread() != qApp->thread();
  };
  clocked.onTimeout = [&] { ++timeouts; };
  const auto speechThenSilence = [&] {
    input.feed(sine(440, 0.5, 0.5, input.format));
    // 44100 × 2 interleaved stereo samples make one second of silence.
    input.feed(std::vector<float>(size_t(input.format.sampleRate) * 2, 0.0f));  // 1 s
  };

  clocked.start();
  // Blocks arrive on another thread, so the level and silence callbacks must be queued to the main
  // thread.
  std::thread(speechThenSilence).join();
  // Stopping before the queue is processed must drop those queued callbacks.
  clocked.stop();  // the level and silence callbacks are still queued
  QCoreApplication::processEvents();
  EXPECT_TRUE(levels.empty());
  EXPECT_EQ(timeouts, 0);

  clocked.start();
  std::thread(speechThenSilence).join();
  QCoreApplication::processEvents();
  clocked.stop();
  EXPECT_FALSE(levels.empty());
  // 0.5 s of speech plus 1 s of silence is 1.5 s of audio; at up to 30 reports a second that is
  // 45, and one more is allowed.
  EXPECT_LE(levels.size(), 46u);  // 1.5 s at up to 30 a second
  EXPECT_FALSE(offMainThread);
  // The silence after the speech asks for exactly one stop.
  EXPECT_EQ(timeouts, 1);
}

// While the recording goes on, what it holds so far can be written out: exactly the samples
// the finished file begins with. A pause in the speech and the speech after it are reported
// on the main thread.
TEST_F(AudioRecorderTest, TheRecordingSoFarIsTheBeginningOfTheFinishedOne) {
  double mediaTime = 1;
  AudioRecorder::Options options = optionsFor(dir.filePath("recordings"));
  options.mediaClock = [&mediaTime] { return mediaTime += 1024 / 44100.0; };
  AudioRecorder clocked(preferences, input, options);
  std::vector<std::string> heard;
  clocked.onSpeechPause = [&] { heard.push_back("pause"); };
  clocked.onSpeechResume = [&] { heard.push_back("resume"); };
  // The copy so far arrives on this thread, written on another.
  const auto snapshotOf = [&clocked] {
    QObject context;
    std::optional<std::optional<AudioRecorder::Recording>> answer;
    clocked.snapshot(&context, [&](std::optional<AudioRecorder::Recording> soFar) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      answer = std::move(soFar);
    });
    // The answer never arrives inside the snapshot call itself.
    EXPECT_FALSE(answer);  // never answered before the caller's turn ends
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    return answer.value_or(std::nullopt);
  };
  // While nothing is recording, the answer is an empty recording.
  EXPECT_FALSE(snapshotOf());  // nothing is recording

  clocked.start();
  std::thread([&] {
    input.feed(sine(440, 0.5, 0.5, input.format));
    // sampleRate samples of stereo make 0.5 s of silence, long enough for a pause to be reported.
    input.feed(std::vector<float>(size_t(input.format.sampleRate), 0.0f));  // 0.5 s
  }).join();
  QCoreApplication::processEvents();
  const std::optional<AudioRecorder::Recording> soFar = snapshotOf();
  ASSERT_TRUE(soFar);
  std::thread([&] { input.feed(sine(440, 0.5, 0.5, input.format)); }).join();
  QCoreApplication::processEvents();
  const AudioRecorder::Recording whole = clocked.stop();

  // The pause comes during the silence and the resume with the speech after it, in that order.
  EXPECT_EQ(heard, (std::vector<std::string>{"pause", "resume"}));
  const auto begun = readWave(soFar->url.toStdString()), done = readWave(whole.url.toStdString());
  ASSERT_TRUE(begun.opened && done.opened);
  // The snapshot holds 0.5 s of speech plus 0.5 s of silence; the finished file adds the last 0.5
  // s of speech.
  EXPECT_NEAR(soFar->duration, 1.0, 0.05);
  EXPECT_NEAR(done.seconds(), 1.5, 0.05);
  ASSERT_LT(begun.samples.size(), done.samples.size());
  EXPECT_TRUE(std::equal(begun.samples.begin(), begun.samples.end(), done.samples.begin()));
  // Two files remain: the snapshot copy and the finished recording.
  EXPECT_EQ(recordings().size(), 2);  // the copy is the caller's to delete
}

TEST_F(AudioRecorderTest, TimeLimitAsksForOneStop) {
  // With a 50 ms limit and 250 ms of waiting, the limit asks for a stop only once and leaves the
  // recording running.
  AudioRecorder limited(preferences, input,
                        optionsFor(dir.filePath("recordings"), std::chrono::milliseconds(50)));
  int timeouts = 0;
  limited.onTimeout = [&] { ++timeouts; };
  limited.start();
  QTest::qWait(250);
  EXPECT_EQ(timeouts, 1);
  EXPECT_EQ(limited.state(), AudioRecorder::State::recording);  // only a request
  limited.stop();
}

TEST_F(AudioRecorderTest, StartWithoutWaitingAnswersLaterAndACancelMeanwhileKeepsNothing) {
  std::vector<std::exception_ptr> answers;
  const auto answer = [&](std::exception_ptr error) { answers.push_back(error); };
  const auto answered = [&](size_t count) {
    return QTest::qWaitFor([&] { return answers.size() == count; }, 5000);
  };

  // Given a callback, start returns at once and answers later with a null exception on success.
  recorder.start(answer);
  EXPECT_TRUE(answers.empty());  // never within the call
  ASSERT_TRUE(answered(1));
  EXPECT_FALSE(answers[0]);
  EXPECT_EQ(recorder.state(), AudioRecorder::State::recording);
  const QString kept = QFileInfo(recorder.stop().url).fileName();

  recorder.start(answer);
  // A cancel while the start is pending must clear isStarting. The pending answer still arrives,
  // null, and no new file or running stream is left.
  recorder.cancel();  // the key came up before the sound server answered
  EXPECT_FALSE(recorder.isStarting());
  ASSERT_TRUE(answered(2));
  EXPECT_FALSE(answers[1]);
  EXPECT_EQ(recorder.state(), AudioRecorder::State::idle);
  EXPECT_EQ(recordings(), QStringList{kept});
  EXPECT_FALSE(input.running());

  // A refused microphone arrives as a permissionDenied error inside the answer instead of being
  // thrown from start.
  input.granted = false;
  recorder.start(answer);
  ASSERT_TRUE(answered(3));
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(answers[2]); }),
            RecorderError::Kind::permissionDenied);
  EXPECT_EQ(recorder.state(), AudioRecorder::State::idle);
}

// A failure on the stream is logged with its reason and asks for one stop.
TEST_F(AudioRecorderTest, LostStreamEndsWithAnErrorAndAValidFile) {
  int timeouts = 0;
  recorder.onTimeout = [&] { ++timeouts; };
  recorder.start();
  input.feed(sine(440, 0.5, 0.5, input.format));
  testing::internal::CaptureStderr();
  input.fail("Connection terminated");
  QCoreApplication::processEvents();
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("Murmelo: recording interrupted — Connection terminated"),
            std::string::npos)
      << logged;
  EXPECT_EQ(timeouts, 1);

  try {
    recorder.stop();
    ADD_FAILURE() << "stop succeeded";
  } catch (const RecorderError& error) {
    EXPECT_EQ(error.kind(), RecorderError::Kind::interrupted);
    EXPECT_EQ(error.underlying(), "Connection terminated");
    // stop throws interrupted, carries the stream's reason, and hands over the file written so
    // far.
    ASSERT_TRUE(error.recording());  // what was captured is handed over, not orphaned
    EXPECT_EQ(QFileInfo(error.recording()->url).fileName(), recordings().value(0));
  }
  EXPECT_EQ(recorder.state(), AudioRecorder::State::idle);
  ASSERT_EQ(recordings().size(), 1);
  const auto wave = readWave(dir.filePath("recordings/" + recordings()[0]).toStdString());
  ASSERT_TRUE(wave.opened);
  EXPECT_GE(wave.seconds(), 0.45);
}

TEST_F(AudioRecorderTest, FullDiskEndsWithAnErrorAndAValidFile) {
  // A file-size limit makes writes fail the way a full disk does.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limit = previous;
  // 16000 bytes minus the 44-byte header leave room for 7978 frames of 2 bytes each, just under
  // 0.5 s at 16 kHz.
  limit.rlim_cur = 16000;  // about half a second of 16 kHz 16-bit audio
  setrlimit(RLIMIT_FSIZE, &limit);

  int timeouts = 0;
  recorder.onTimeout = [&] { ++timeouts; };
  recorder.start();
  input.feed(sine(440, 0.5, 2.0, input.format));
  // The limit and the handler are put back straight after the feed, so the rest of the process
  // writes normally.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  testing::internal::CaptureStderr();
  QCoreApplication::processEvents();
  // This captures and discards the log of the failed write.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(timeouts, 1);
  EXPECT_THROW(recorder.stop(), RecorderError);

  ASSERT_EQ(recordings().size(), 1);
  const auto wave = readWave(dir.filePath("recordings/" + recordings()[0]).toStdString());
  ASSERT_TRUE(wave.opened);
  EXPECT_GT(wave.seconds(), 0.2);
  EXPECT_LE(wave.seconds(), 0.5);
  // The header must match the data actually written: 44 bytes plus 2 bytes per frame.
  EXPECT_EQ(QFileInfo(dir.filePath("recordings/" + recordings()[0])).size(),
            44 + wave.info.frames * 2);
}

// A voice-processing failure is logged once when recording starts, and recording goes on without
// it.
TEST_F(AudioRecorderTest, UnavailableNoiseSuppressionIsLoggedOnce) {
  input.voiceProcessingError = "no processing module";
  testing::internal::CaptureStderr();
  recorder.start();
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged,
            "Murmelo: setVoiceProcessingEnabled failed — no processing module; continuing "
            "without suppression.\n");
  input.feed(sine(440, 0.5, 0.5, input.format));
  EXPECT_GT(recorder.stop().peakLevel, 0.3f);

  // With noise suppression off, voice processing is not requested, so nothing is logged.
  preferences.set(keys::audioNoiseSuppression, false);
  testing::internal::CaptureStderr();
  recorder.start();
  recorder.cancel();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The start cue is removed only at the opening and only with the preference on, leaving a peak of
// at most 0.005. It stays when the preference is off or when the cue comes 2 s in. A 0.3 sine
// voice keeps its RMS of about 0.212.
TEST_F(AudioRecorderTest, StartCueIsFilteredFromTheOpeningOnly) {
  struct Case {
    const char* name;
    bool cueOn;
    std::vector<float> signal;
    float minPeak, maxPeak;
  };
  AudioFormat cueFormat{SoundCues::sampleRate, 1};
  input.format = cueFormat;
  const auto cue = SoundCues::samples(SoundCue::start);
  // Two seconds of mono silence at the cue's sample rate put the cue past the opening.
  std::vector<float> lateCue(size_t(cueFormat.sampleRate) * 2, 0.0f);
  lateCue.insert(lateCue.end(), cue.begin(), cue.end());
  const std::vector<Case> cases = {
      {"cue without the preference", false, cue, 0.02f, 1.0f},
      {"cue with the preference", true, cue, 0.0f, 0.005f},
      {"voice with the preference", true, sine(300, 0.3, 0.5, cueFormat), 0.19f, 0.23f},
      {"cue after the opening", true, lateCue, 0.02f, 1.0f},
  };
  for (const Case& c : cases) {
    preferences.set(keys::hotkeySoundOnStart, c.cueOn);
    recorder.start();
    input.feed(c.signal);
    const float peak = recorder.stop().peakLevel;
    EXPECT_GE(peak, c.minPeak) << c.name;
    EXPECT_LE(peak, c.maxPeak) << c.name;
  }
}

}  // namespace
}  // namespace murmelo
