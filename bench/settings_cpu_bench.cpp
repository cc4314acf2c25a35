// CPU cost of the settings window: the General page open (ten live overlay previews on the
// shared animation tick) and then the window closed, each for the same number of seconds.
// Prints the process's CPU time as a share of one core for each phase.
//   settings_cpu_bench [SECONDS]      (default 30; set QT_QPA_PLATFORM, e.g. xcb under Xvfb)
#include "platform/autostart/LaunchAtLogin.h"
#include "core/Preferences.h"
#include "core/views/AnimationTick.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/SettingsView.h"
#include "transcription/ModelStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <ctime>

using namespace murmelo;

namespace {

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop for `seconds` and returns the CPU used as a percentage of one core.
double measure(int seconds) {
  QElapsedTimer wall;
  wall.start();
  const double before = cpuSeconds();
  QTest::qWait(seconds * 1000);
  return 100.0 * (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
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
  });
  view.resize(SettingsView::kWidth, SettingsView::kHeight);
  view.show();
  QTest::qWait(500);  // laid out and painted once

  const AnimationTick& tick = AnimationTick::forApplication();
  std::printf("platform %s, %d s per phase\n", qPrintable(QApplication::platformName()), seconds);
  const double open = measure(seconds);
  std::printf("general tab open:  %5.1f %% of one core (animation tick running: %s, %d subscribers)\n",
              open, tick.isRunning() ? "yes" : "no", tick.subscriberCount());
  view.hide();
  QTest::qWait(200);
  const double closed = measure(seconds);
  std::printf("window closed:     %5.1f %% of one core (animation tick running: %s, %d subscribers)\n",
              closed, tick.isRunning() ? "yes" : "no", tick.subscriberCount());
  return 0;
}
