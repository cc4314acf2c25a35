/*
 * Holds the table of every `murmelo` subcommand and the lookups over it: finding one by name,
 * printing one command's usage, and listing all of them with their summaries. The table's order is
 * the order the general usage lists them in.
 */
#include "app/commands/Command.h"

#include <array>
#include <cstdio>

namespace murmelo {
namespace {

// Each row pairs a name and its usage and summary texts with the application kind it needs and the
// function to run. A new subcommand needs a row here and its run function declared in Command.h.
constexpr std::array commands{
    Command{"prefs",
            "list | get KEY | set [--bool|--number|--string|--data-file] KEY VALUE | unset KEY",
            "read and change preferences", AppKind::Core, runPrefsCommand},
    Command{"watch-hotkey", "", "print each press and release of the push-to-talk key",
            AppKind::Core, runWatchHotkeyCommand},
    Command{"transcribe",
            "[--model FILE] [--threads N] [--language CODE] [--temperature T] [--json] FILE.wav",
            "transcribe a WAVE file", AppKind::Core, runTranscribeCommand},
    Command{"models", "list | download VARIANT [--sha256 HEX]", "list and download speech models",
            AppKind::Core, runModelsCommand},
    Command{"record", "[--seconds N] OUT.wav", "record the microphone into a WAVE file",
            AppKind::Core, runRecordCommand},
    Command{"paste", "TEXT", "paste TEXT into the front window as a dictation would", AppKind::Core,
            runPasteCommand},
    Command{"clean", "TEXT", "print TEXT as the transcript clean-up leaves it", AppKind::Core,
            runCleanCommand},
    Command{"history", "list [--search TEXT] [--json]", "list past dictations, newest first",
            AppKind::Core, runHistoryCommand},
    Command{"dictate", "start | stop | toggle | cancel",
            "drive dictation in the running program (for compositor shortcuts)", AppKind::Core,
            runDictateCommand},
    Command{"account", "status | sign-in EMAIL | sign-out", "show, start or end the sign-in",
            AppKind::Core, runAccountCommand},
    Command{"screenshot", "OUT_DIR", "render every window and overlay look to PNG files",
            AppKind::Offscreen, runScreenshotCommand},
    Command{"doctor", "[--json] [--quick]", "check what dictation needs on this desktop",
            AppKind::Core, runDoctorCommand},
};

}  // namespace

const Command* findCommand(const QString& name) {
  for (const Command& command : commands) {
    // Exact, case-sensitive comparison with the table's name. The first matching row wins, and an
    // unknown name yields nullptr.
    if (name == QLatin1String(command.name)) return &command;
  }
  return nullptr;
}

int printUsage(const Command& command) {
  std::fprintf(stderr, "usage: murmelo %s %s\n", command.name, command.usage);
  // 2 is the usage-error status the Command contract names, apart from the 1 that a failed run
  // returns.
  return 2;
}

void printGeneralUsage() {
  std::fprintf(stderr,
               "usage: murmelo [COMMAND [ARGS...]]\n\n"
               "Without a command, starts Murmelo in the system tray.\n\nCommands:\n");
  for (const Command& command : commands) {
    // %-13s pads each name to 13 columns so the summaries line up. The longest name,
    // 'watch-hotkey', has 12 characters and is still followed by a space.
    std::fprintf(stderr, "  %-13s %s\n", command.name, command.summary);
  }
}

}  // namespace murmelo
