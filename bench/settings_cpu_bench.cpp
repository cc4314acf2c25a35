// CPU cost of the settings window: the General page open (ten live overlay previews on the
// shared animation tick) and then the window closed, each for the same number of seconds.
// Prints the process's CPU time (all threads, so Qt's drawing helpers count too) as a share
// of one core for each phase, and how many preview frames were drawn per second.
//   settings_cpu_bench [SECONDS]      (default 30; set QT_QPA_PLATFORM, e.g. xcb under Xvfb)
#include "platform/autostart/LaunchAtLogin.h"
#include "core/Preferences.h"
#include "ui/AnimationTick.h"
#include "overlay/views/RecordingOverlayView.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/SettingsView.h"
#include "transcription/ModelStore.h"
#include "overlay/views/OverlayStylePicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace murmelo;

namespace {

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// Runs the event loop for `ms`, sleeping in it rather than polling, so that an idle program
// measures as idle.
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Phase {
  double cpuPercent = 0;
  double framesPerSecond = 0;
};

Phase measure(int seconds, PaintCounter& painted) {
  QElapsedTimer wall;
  wall.start();
  painted.count = 0;
  const double before = cpuSeconds();
  runFor(seconds * 1000);
  const double elapsed = double(wall.elapsed()) / 1000.0;
  return {100.0 * (cpuSeconds() - before) / elapsed, painted.count / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("preferences.json"));
  SettingsNavigator navigator;
  ModelStore models(dir.filePath("models"), QUrl(QStringLiteral("http://127.0.0.1:9")));
  SettingsView view(SettingsContext{
      .preferences = prefs,
      .navigator = navigator,
      .models = models,
      .launchAtLogin = LaunchAtLogin(dir.filePath("autostart"), QStringLiteral("/usr/bin/murmelo")),
      .restartApplication = {},
      .inputDeviceName = [] { return QStringLiteral("Microphone"); },
      .openSoundSettings = {},
      .shortVersion = {},
      .buildNumber = {},
      .licensesFile = {},
      .makeOverlayStylePicker = &makeOverlayStylePicker,
  });
  view.resize(SettingsView::kWidth, SettingsView::kHeight);
  view.show();
  runFor(500);  // laid out and painted once

  PaintCounter painted;
  for (auto* preview : view.findChildren<RecordingOverlayView*>())
    preview->installEventFilter(&painted);
  const AnimationTick& tick = AnimationTick::forApplication();
  std::printf("platform %s, %d s per phase\n", qPrintable(QApplication::platformName()), seconds);
  const Phase open = measure(seconds, painted);
  std::printf(
      "general tab open:  %5.1f %% of one core, %6.1f preview frames/s "
      "(animation tick running: %s, %d subscribers)\n",
      open.cpuPercent, open.framesPerSecond, tick.isRunning() ? "yes" : "no",
      tick.subscriberCount());
  view.hide();
  runFor(200);
  const Phase closed = measure(seconds, painted);
  std::printf(
      "window closed:     %5.1f %% of one core, %6.1f preview frames/s "
      "(animation tick running: %s, %d subscribers)\n",
      closed.cpuPercent, closed.framesPerSecond, tick.isRunning() ? "yes" : "no",
      tick.subscriberCount());
  return 0;
}
