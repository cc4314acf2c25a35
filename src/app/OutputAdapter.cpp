/*
 * Fits the text processor and the paste service to the DictationOutput interface the controller
 * calls. Empty application names become none, and each paste outcome becomes a Pasted that keeps
 * the snapshot and carries any failure.
 */
#include "app/OutputAdapter.h"

#include "text/PasteService.h"
#include "text/TextProcessor.h"

namespace murmelo {
namespace {

std::optional<QString> present(const QString& text) {
  // An empty string and no value are treated alike.
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

QString OutputAdapter::clean(const QString& raw) {
  return TextProcessor::process(raw, preferences_);
}

DictationOutput::FrontApplication OutputAdapter::frontApplication() {
  const murmelo::FrontApplication front = paste_.frontApplication();
  return {present(front.name), present(front.identifier)};
}

void OutputAdapter::paste(const QString& text, std::function<void(const Pasted&)> done) {
  paste_.paste(text, [done = std::move(done)](const PasteService::Outcome& outcome) {
    // The snapshot is passed on whether or not the paste failed.
    Pasted pasted{std::nullopt, outcome.snapshot};
    if (outcome.error) {
      pasted.failure = PasteFailure{describe(*outcome.error),
                                    *outcome.error != PasteError::clipboardUnavailable};
    }
    done(pasted);
  });
}

}  // namespace murmelo
