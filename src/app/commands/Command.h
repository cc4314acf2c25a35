#pragma once

#include <QStringList>

namespace murmelo {

// What kind of Qt application object a subcommand needs before it runs.
// Offscreen: widgets drawn without a display, unless QT_QPA_PLATFORM names a platform.
enum class AppKind { Core, Gui, Widgets, Offscreen };

// One `murmelo <name> ...` subcommand. `run` receives the arguments after the name and
// returns the process exit status; usage errors return 2 after printing the usage.
struct Command {
  const char* name;
  const char* usage;    // the argument synopsis, printed after "murmelo <name> "
  const char* summary;  // one line for `murmelo help`
  AppKind appKind;
  int (*run)(const QStringList& args);
};

// Each subcommand lives in its own file under commands/.
int runPrefsCommand(const QStringList& args);
int runWatchHotkeyCommand(const QStringList& args);
int runTranscribeCommand(const QStringList& args);
int runModelsCommand(const QStringList& args);
int runRecordCommand(const QStringList& args);
int runPasteCommand(const QStringList& args);
int runCleanCommand(const QStringList& args);
int runHistoryCommand(const QStringList& args);
int runDictateCommand(const QStringList& args);
int runAccountCommand(const QStringList& args);
int runScreenshotCommand(const QStringList& args);
int runDoctorCommand(const QStringList& args);

// Prints "usage: murmelo <name> <usage>" to stderr and returns 2, for bad arguments.
int printUsage(const Command& command);
const Command* findCommand(const QString& name);
void printGeneralUsage();

}  // namespace murmelo
