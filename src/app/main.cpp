#include "app/AppDelegate.h"
#include "app/DictationBus.h"
#include "app/QuitSignals.h"
#include "app/commands/Command.h"
#include "core/Log.h"
#include "platform/desktop/DesktopProbe.h"
#include "platform/desktop/SessionPaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

using namespace murmelo;

namespace {

std::unique_ptr<QCoreApplication> makeApplication(AppKind kind, int& argc, char** argv) {
  switch (kind) {
    case AppKind::Core:
      return std::make_unique<QCoreApplication>(argc, argv);
    case AppKind::Gui:
      return std::make_unique<QGuiApplication>(argc, argv);
    case AppKind::Widgets:
      return std::make_unique<QApplication>(argc, argv);
    case AppKind::Offscreen:
      // Pictures come out the same on any machine, with or without a display.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      return std::make_unique<QApplication>(argc, argv);
  }
  return nullptr;
}

// Qt aborts with a plugin message when there is no display to connect to; say what is
// missing instead.
bool hasGraphicalSession() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// On a Wayland compositor without layer-shell (GNOME), a Wayland window takes the focus from
// the application the words are for; an X11 window through XWayland does not. Qt has one
// platform per process, so the whole program then runs as an X11 client, unless the user
// chose a platform.
void chooseQtPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (SessionPaths::choose(probeDisplayServer()).needsXWayland()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

int runTrayProgram(int& argc, char** argv) {
  if (!hasGraphicalSession()) {
    std::fprintf(stderr, "murmelo: needs a desktop session (X11 or Wayland); none was found\n");
    return 1;
  }
  chooseQtPlatform();
  QApplication application(argc, argv);
  QuitSignals quitSignals;
  QApplication::setQuitOnLastWindowClosed(false);
  switch (DictationBus::claimServiceName()) {
    case DictationBus::Claim::heldByAnother:
      // One dictation program per session: the running one shows its settings instead.
      if (auto error = DictationBus::callRunningInstance(QStringLiteral("ShowSettings"))) {
        std::fprintf(stderr, "murmelo: already running, but it did not answer: %s\n",
                     error->toLocal8Bit().constData());
        return 1;
      }
      return 0;
    case DictationBus::Claim::noBus:
      log("session bus unavailable", "murmelo dictate and the single-instance check will not work");
      break;
    case DictationBus::Claim::claimed:
      break;
  }
  AppDelegate app;
  app.applicationDidFinishLaunching();
  DictationBus bus(app.dictation(), [&app] { app.showSettings(); });
  app.setDictationBus(&bus);
  bus.publish();
  const int status = QApplication::exec();
  app.applicationWillTerminate();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("Murmelo"));
  QCoreApplication::setOrganizationName(QStringLiteral("Murmelo"));
  QCoreApplication::setApplicationVersion(QStringLiteral(MURMELO_VERSION));
  if (argc < 2) return runTrayProgram(argc, argv);

  const QString name = QString::fromLocal8Bit(argv[1]);
  if (name == "help" || name == "--help" || name == "-h") {
    printGeneralUsage();
    return 0;
  }
  if (name == "--version") {
    std::printf("murmelo %s\n", MURMELO_VERSION);
    return 0;
  }
  const Command* command = findCommand(name);
  if (!command) {
    std::fprintf(stderr, "murmelo: unknown command '%s'\n\n", argv[1]);
    printGeneralUsage();
    return 2;
  }
  auto application = makeApplication(command->appKind, argc, argv);
  QStringList args = QCoreApplication::arguments().mid(2);
  return command->run(args);
}
