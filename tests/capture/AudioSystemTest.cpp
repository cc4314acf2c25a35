// Recordings through a real sound server: run under tests/support/with-pulse.sh, which makes
// the monitor of a null sink the default microphone, so what we play is what is recorded.
#include "AudioTestSignals.h"
#include "capture/AudioRecorder.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Sounds.h"
#include "platform/audio/PulseAudioInput.h"
#include "platform/audio/PulseSoundPlayer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using test::readWave;

// About 2.5 s of synthesised speech, made once.
QString speechFile() {
  // Static, so the directory and the synthesised file last for the whole test run, and the lambda
  // below runs only on the first call.
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath("speech.wav");
    // QProcess::execute blocks until espeak-ng has finished, so the file is complete before any
    // test plays it.
    QProcess::execute("espeak-ng", {"-w", file, "Hold the key, say a few words, then let go."});
    return file;
  }();
  return path;
}

// Plays the speech into the null sink; finished() says when it has all been played.
std::unique_ptr<QProcess> playSpeech() {
  auto player = std::make_unique<QProcess>();
  // start returns at once. Callers pass the process to waitForFinished to know when playback has
  // ended.
  player->start("paplay", {speechFile()});
  return player;
}

bool waitForFinished(QProcess& process, int timeoutMs = 15000) {
  // qWaitFor keeps the event loop turning while it waits, so recorder callbacks still run. It
  // returns false if 15 s pass first.
  return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

class AudioSystemTest : public testing::Test {
 protected:
  // dir is declared before preferences, so it is built first and the path passed here already
  // exists.
  AudioSystemTest() : preferences(dir.filePath("preferences.json")) {}

  QTemporaryDir dir;
  Preferences preferences;
  PulseAudioInput input;
};

TEST_F(AudioSystemTest, RecordsSpeechAsSixteenKilohertzMono) {
  AudioRecorder recorder(preferences, input);
  recorder.start();
  auto player = playSpeech();
  ASSERT_TRUE(waitForFinished(*player));
  // Waits 300 ms after paplay ends so the end of the speech reaches the recorder before stop.
  QTest::qWait(300);
  const AudioRecorder::Recording recording = recorder.stop();

  // Recordings go to a fixed folder under the generic data location, not into the test's temporary
  // directory.
  EXPECT_TRUE(recording.url.startsWith(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
      "/Murmelo/recordings/"));
  const auto wave = readWave(recording.url.toStdString());
  ASSERT_TRUE(wave.opened);
  // The file must be 16 kHz, mono, 16-bit PCM, whatever rate the sound server delivers.
  EXPECT_EQ(wave.info.samplerate, 16000);
  EXPECT_EQ(wave.info.channels, 1);
  EXPECT_EQ(wave.subFormat(), SF_FORMAT_PCM_16);
  EXPECT_GT(wave.seconds(), 2.0);
  // The duration the recorder reports must match the file's own length within a quarter of a
  // second.
  EXPECT_NEAR(wave.seconds(), recording.duration, 0.25);
  EXPECT_GT(recording.peakLevel, 0.05f);
  const auto latency = recorder.lastStartLatency();
  ASSERT_TRUE(latency.has_value());
  // The latency's count is divided by 1000 and printed as milliseconds, so it is read here as
  // microseconds.
  std::printf("start to first captured block: %.1f ms\n", double(latency->count()) / 1000);
}

TEST_F(AudioSystemTest, AutoPauseAsksToStopAfterTheSpeech) {
  // The timeout is stored as a string, "700" meaning 700 ms.
  preferences.set(keys::audioAutoPauseMs, QStringLiteral("700"));
  AudioRecorder recorder(preferences, input);
  QElapsedTimer clock;
  std::optional<qint64> stopRequestedAt;
  recorder.onTimeout = [&] { stopRequestedAt = clock.elapsed(); };
  clock.start();
  recorder.start();
  QTest::qWait(1000);  // leading silence longer than the timeout
  // One second of silence before any speech must not trigger the timeout.
  EXPECT_FALSE(stopRequestedAt);
  auto player = playSpeech();
  ASSERT_TRUE(waitForFinished(*player));
  const qint64 speechEnded = clock.elapsed();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopRequestedAt.has_value(); }, 5000));
  // The stop request must come between 300 ms and 2.5 s after playback ends, so it cannot fire
  // while the speech is still playing.
  EXPECT_GE(*stopRequestedAt - speechEnded, 300);
  EXPECT_LE(*stopRequestedAt - speechEnded, 2500);
  EXPECT_GT(recorder.stop().peakLevel, 0.05f);
}

TEST_F(AudioSystemTest, StartCueStaysOutOfTheRecording) {
  PulseSoundPlayer player;
  Sounds sounds(preferences, player);
  struct Case {
    bool soundOnStart;
    float minPeak, maxPeak;
  };
  // Without the preference the recorder does not expect the cue, which proves it reaches
  // the microphone.
  for (const Case& c : {Case{true, 0.0f, 0.01f}, Case{false, 0.02f, 1.0f}}) {
    // In the first case the preference tells the recorder to expect the cue, and the peak must
    // stay at or below 0.01. In the second the cue is played without telling it, and the peak must
    // reach 0.02.
    preferences.set(keys::hotkeySoundOnStart, c.soundOnStart);
    AudioRecorder recorder(preferences, input);
    recorder.start();
    if (c.soundOnStart) {
      sounds.playStartSound();
    } else {
      player.play(SoundCue::start);
    }
    QTest::qWait(800);
    const float peak = recorder.stop().peakLevel;
    EXPECT_GE(peak, c.minPeak) << c.soundOnStart;
    EXPECT_LE(peak, c.maxPeak) << c.soundOnStart;
  }
}

TEST_F(AudioSystemTest, RecordCommandWritesTheFileAndReports) {
  const QString out = dir.filePath("out.wav");
  QProcess command;
  // Gives the command an empty standard input.
  command.setStandardInputFile(QProcess::nullDevice());
  command.start(MURMELO_BINARY_DIR "/src/app/murmelo", {"record", "--seconds", "3", out});
  ASSERT_TRUE(command.waitForStarted());
  // 200 ms lets the command open the microphone before the speech starts.
  QTest::qWait(200);
  auto player = playSpeech();
  ASSERT_TRUE(waitForFinished(command));
  EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
  const QString report = QString::fromUtf8(command.readAllStandardOutput());
  EXPECT_TRUE(report.contains("duration: ")) << report.toStdString();
  EXPECT_TRUE(report.contains("first captured block after: ")) << report.toStdString();
  const auto wave = readWave(out.toStdString());
  ASSERT_TRUE(wave.opened);
  EXPECT_EQ(wave.info.samplerate, 16000);
  // With --seconds 3 the file must last 3 s, within 0.3 s.
  EXPECT_NEAR(wave.seconds(), 3.0, 0.3);
  // Lets paplay finish before the next test starts.
  waitForFinished(*player);
}

TEST_F(AudioSystemTest, NoMicrophoneIsPermissionDenied) {
  const auto startError = [&](AudioInput& source) {
    AudioRecorder recorder(preferences, source);
    try {
      recorder.start();
    } catch (const RecorderError& error) {
      return error.kind();
    }
    return RecorderError::Kind::alreadyRecording;  // stands for "no error"
  };
  // Only an output's monitor: that would record what the computer plays.
  QProcess::execute("pactl",
                    {"set-default-source", qEnvironmentVariable("MURMELO_TEST_SINK") + ".monitor"});
  // Built after the default source has been switched, so it sees only the monitor.
  PulseAudioInput monitorOnly;
  EXPECT_EQ(startError(monitorOnly), RecorderError::Kind::permissionDenied);
  QProcess::execute("pactl", {"set-default-source", qEnvironmentVariable("MURMELO_TEST_SOURCE")});

  const QByteArray server = qgetenv("PULSE_SERVER");
  // Points the client at a socket path in the temporary directory where nothing listens.
  qputenv("PULSE_SERVER", "unix:" + dir.filePath("no-server").toUtf8());
  QElapsedTimer clock;
  clock.start();
  {
    PulseAudioInput unreachable;
    EXPECT_EQ(startError(unreachable), RecorderError::Kind::permissionDenied);
  }
  // Failing to reach the server must take less than 3 s.
  EXPECT_LT(clock.elapsed(), 3000);
  // Puts back the server address for the tests that follow.
  qputenv("PULSE_SERVER", server);
}

// Run on its own: it ends the sound server.
TEST_F(AudioSystemTest, ServerLossEndsWithAnErrorAndKeepsTheAudio) {
  AudioRecorder recorder(preferences, input);
  int stopRequests = 0;
  recorder.onTimeout = [&] { ++stopRequests; };
  QElapsedTimer clock;
  clock.start();
  recorder.start();
  auto player = playSpeech();
  QTest::qWait(1000);
  // pactl exit stops the sound server in the middle of the speech.
  QProcess::execute("pactl", {"exit"});
  // The loss is reported through onTimeout, the same callback the auto-pause uses.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopRequests > 0; }, 5000));
  const double secondsUntilLoss = double(clock.elapsed()) / 1000;
  try {
    recorder.stop();
    ADD_FAILURE() << "stop succeeded";
  } catch (const RecorderError& error) {
    EXPECT_EQ(error.kind(), RecorderError::Kind::interrupted);
  }
  EXPECT_EQ(recorder.state(), AudioRecorder::State::idle);
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Murmelo/recordings";
  const QStringList files = QDir(folder).entryList(QDir::Files);
  // Exactly one recording is expected, which holds only if the folder started empty.
  ASSERT_EQ(files.size(), 1);
  const auto wave = readWave((folder + '/' + files[0]).toStdString());
  ASSERT_TRUE(wave.opened);
  EXPECT_GT(wave.seconds(), 0.5);
  // The saved audio cannot be longer than the time that passed before the server went away.
  EXPECT_LE(wave.seconds(), secondsUntilLoss);
  waitForFinished(*player);
}

}  // namespace
}  // namespace murmelo
