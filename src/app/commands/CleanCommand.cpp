#include "app/commands/Command.h"
#include "core/Preferences.h"
#include "text/TextProcessor.h"

#include <cstdio>

namespace murmelo {

// Prints what the transcript clean-up makes of the text with the current settings and rules.
int runCleanCommand(const QStringList& args) {
  if (args.isEmpty()) return printUsage(*findCommand(QStringLiteral("clean")));
  const Preferences prefs(Preferences::defaultFilePath());
  const QString cleaned = TextProcessor::process(args.join(u' '), prefs);
  std::fputs(cleaned.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace murmelo
