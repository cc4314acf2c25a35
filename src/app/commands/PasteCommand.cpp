#include "app/commands/Command.h"
#include "platform/clipboard/PastePlatform.h"
#include "text/PasteService.h"

#include <QEventLoop>
#include <cstdio>

namespace murmelo {

// Pastes the text into the front window as a dictation would. Whatever this process owns
// on the clipboard when it is done (the restored content, or the text after a failure) is
// left with a background process, so ending the command never empties the clipboard.
int runPasteCommand(const QStringList& args) {
  if (args.isEmpty()) return printUsage(*findCommand(QStringLiteral("paste")));
  const QString text = args.join(u' ');

  const std::unique_ptr<PastePlatform> platform = createPastePlatform();
  PasteService service(*platform);
  QEventLoop loop;
  std::optional<PasteError> error;
  QObject::connect(&service, &PasteService::restoreFinished, &loop, &QEventLoop::quit);
  service.paste(text, [&](const PasteService::Outcome& outcome) {
    error = outcome.error;
    if (error) loop.quit();
  });
  loop.exec();
  if (error) {
    std::fprintf(stderr, "murmelo: paste failed: %s\n", qPrintable(describe(*error)));
    platform->keepServingAfterExit();
    return 1;
  }
  platform->keepServingAfterExit();
  return 0;
}

}  // namespace murmelo
