#include "app/MurmeloApp.h"
#include "app/commands/Command.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

using namespace murmelo;

namespace {

std::unique_ptr<QCoreApplication> makeApplication(AppKind kind, int& argc, char** argv) {
  switch (kind) {
    case AppKind::Core: return std::make_unique<QCoreApplication>(argc, argv);
    case AppKind::Gui: return std::make_unique<QGuiApplication>(argc, argv);
    case AppKind::Widgets: return std::make_unique<QApplication>(argc, argv);
    case AppKind::Offscreen:
      // Pictures come out the same on any machine, with or without a display.
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      return std::make_unique<QApplication>(argc, argv);
  }
  return nullptr;
}

int runTrayProgram(int& argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  MurmeloApp app;
  app.start();
  return QApplication::exec();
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
