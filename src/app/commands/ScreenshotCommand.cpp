/*
 * Renders the program's windows into PNG pictures in one output folder. It takes exactly one
 * argument that does not start with a dash, registers fonts, builds a studio, and runs each
 * picture writer in turn. It exits 1 when the studio could not be set up or any save failed.
 */
#include "app/commands/Command.h"
#include "app/screenshots/ScreenshotStudio.h"
#include "ui/Typography.h"

#include <cstdio>

namespace murmelo {

int runScreenshotCommand(const QStringList& args) {
  if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
    return printUsage(*findCommand(QStringLiteral("screenshot")));
  }
  Typography::registerFonts();
  ScreenshotStudio studio(args.first());
  if (!studio.isReady()) {
    std::fprintf(stderr, "murmelo screenshot: cannot create %s\n", qPrintable(args.first()));
    return 1;
  }
  writeShellScreenshots(studio);
  writeOverlayScreenshots(studio);
  writeSettingsScreenshots(studio);
  writeHistoryScreenshots(studio);
  writeOnboardingScreenshots(studio);
  std::printf("%d pictures written to %s\n", studio.written(), qPrintable(args.first()));
  return studio.failures() == 0 ? 0 : 1;
}

}  // namespace murmelo
