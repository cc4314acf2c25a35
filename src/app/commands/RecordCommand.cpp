/*
 * Records the default microphone into a WAVE file for `murmelo record`, using the same recorder,
 * audio input and start sound as the program. It then prints the file's duration, peak and timing
 * figures. The recording runs inside the Qt event loop until something quits it: Enter on stdin,
 * Ctrl-C or SIGTERM through a socket pair, the --seconds timer, or the recorder's own timeout. The
 * recorder is then stopped and its result printed.
 */
#include "app/commands/Command.h"

#include "capture/AudioRecorder.h"
#include "core/Preferences.h"
#include "core/Sounds.h"
#include "platform/audio/PulseAudioInput.h"
#include "platform/audio/PulseSoundPlayer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace murmelo {
namespace {

struct RecordArguments {
  double seconds = 0;  // 0: until Enter, silence or the time limit
  QString output;
};

std::optional<RecordArguments> parseArguments(const QStringList& args) {
  RecordArguments parsed;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
      bool ok = false;
      parsed.seconds = args[++i].toDouble(&ok);
      // Rejects unparsable, zero, negative and NaN values; the negated comparison catches NaN, for
      // which `seconds > 0` is false.
      if (!ok || !(parsed.seconds > 0)) return std::nullopt;
    } else if (args[i].startsWith('-') || !parsed.output.isEmpty()) {
      return std::nullopt;
    } else {
      parsed.output = args[i];
    }
  }
  if (parsed.output.isEmpty()) return std::nullopt;
  return parsed;
}

// Ctrl-C and SIGTERM end the recording like Enter does, so the file is closed properly.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
  const char byte = 1;
  // A signal handler may only do async-signal-safe work, so it just writes one byte and leaves the
  // quitting to the notifier in the event loop.
  [[maybe_unused]] auto ignored = ::write(signalPipe[1], &byte, 1);
}

void showLevel(float level) {
  // The level is multiplied by 200 and capped at 40 marks: 0.1 gives 20 marks, and 0.2 or more
  // gives all 40.
  const int width = std::min(40, int(level * 200));
  std::fprintf(stderr, "\r  level %-40s %.3f", QByteArray(width, '#').constData(), level);
  std::fflush(stderr);
}

void printRecording(const AudioRecorder::Recording& recording, const AudioRecorder& recorder) {
  std::printf("file: %s\nduration: %.3f s\npeak: %.4f\n", recording.url.toLocal8Bit().constData(),
              recording.duration, recording.peakLevel);
  if (auto latency = recorder.lastStartLatency()) {
    // The count is divided by 1000 to print milliseconds, so it is in thousandths of a
    // millisecond.
    std::printf("first captured block after: %.1f ms\n", double(latency->count()) / 1000.0);
  }
}

}  // namespace

int runRecordCommand(const QStringList& args) {
  const auto arguments = parseArguments(args);
  if (!arguments) return printUsage(*findCommand(QStringLiteral("record")));

  Preferences preferences(Preferences::defaultFilePath());
  PulseAudioInput input;
  PulseSoundPlayer player;
  Sounds sounds(preferences, player);
  AudioRecorder recorder(preferences, input);

  const bool interactive = ::isatty(STDERR_FILENO);
  if (interactive) recorder.onLevel = showLevel;
  // The recorder's time limit ends the event loop as Enter does, so stop and the printout still
  // run.
  recorder.onTimeout = [] { QCoreApplication::quit(); };

  QSocketNotifier enter(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&enter, &QSocketNotifier::activated, [&enter] {
    char buffer[256];
    // End of input (a closed or empty stdin) means no Enter will ever come.
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      enter.setEnabled(false);
    } else {
      // Any line, even an empty one, ends the recording.
      QCoreApplication::quit();
    }
  });
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe);
  QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&interrupted, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  if (arguments->seconds > 0) {
    // A precise timer keeps the length close to what was asked; 2.5 seconds becomes 2500 ms.
    QTimer::singleShot(int(arguments->seconds * 1000), Qt::PreciseTimer,
                       [] { QCoreApplication::quit(); });
  }

  // As at the program's start-up: the server connection is made before the first key-down.
  input.requestMicrophoneAccess();
  // Only the start call is timed, before the start sound plays; the figure is printed after the
  // recording.
  const auto startedAt = std::chrono::steady_clock::now();
  try {
    recorder.start(arguments->output);
  } catch (const RecorderError& error) {
    std::fprintf(stderr, "murmelo record: cannot record — %s\n",
                 error.description().toLocal8Bit().constData());
    return 1;
  }
  const auto startCall = std::chrono::steady_clock::now() - startedAt;
  sounds.playStartSound();
  std::fprintf(stderr, "Recording the default microphone; press Enter to stop.\n");
  QCoreApplication::exec();
  if (interactive) std::fprintf(stderr, "\n");

  try {
    // stop can throw as well, when the recording failed while it ran; that is reported as ending
    // early, with status 1.
    printRecording(recorder.stop(), recorder);
    std::printf("start call: %.1f ms\n",
                std::chrono::duration<double, std::milli>(startCall).count());
  } catch (const RecorderError& error) {
    std::fprintf(stderr, "murmelo record: recording ended early — %s\n",
                 error.description().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}

}  // namespace murmelo
