/*
 * Runs the desktop checks for `murmelo doctor` and prints the report as text or JSON.
 */
#include "app/DoctorFactsGatherer.h"
#include "app/commands/Command.h"
#include "diagnostics/Doctor.h"

#include <cstdio>

namespace murmelo {

int runDoctorCommand(const QStringList& args) {
  bool json = false;
  // Thorough by default; --quick turns that off, and any other argument is a usage error.
  bool thorough = true;
  for (const QString& arg : args) {
    if (arg == QLatin1String("--json")) {
      json = true;
    } else if (arg == QLatin1String("--quick")) {
      thorough = false;
    } else {
      return printUsage(*findCommand(QStringLiteral("doctor")));
    }
  }
  // The notice goes to stderr and only with text output, so JSON on stdout stays parseable.
  if (thorough && !json) {
    std::fprintf(stderr,
                 "Checking this desktop (the microphone test takes a second, the model "
                 "test a few)...\n");
  }
  const QList<DoctorCheck> checks = diagnose(gatherDoctorFacts(thorough));
  const QByteArray report = json ? formatJsonReport(checks) : formatReport(checks);
  std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
  // Exit 1 when the checks say dictation cannot work, in either format.
  return dictationCanWork(checks) ? 0 : 1;
}

}  // namespace murmelo
