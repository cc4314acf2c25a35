#include "app/OutputAdapter.h"

#include "text/PasteService.h"
#include "text/TextProcessor.h"

namespace murmelo {
namespace {

std::optional<QString> present(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

QString OutputAdapter::clean(const QString& raw) {
  return TextProcessor::process(raw, preferences_);
}

void OutputAdapter::prepare() {
  paste_.prepare();
}

DictationOutput::FrontApplication OutputAdapter::frontApplication() {
  const murmelo::FrontApplication front = paste_.frontApplication();
  return {present(front.name), present(front.identifier)};
}

std::optional<DictationOutput::PasteFailure> OutputAdapter::paste(const QString& text) {
  const std::optional<PasteError> error = paste_.paste(text);
  if (!error) return std::nullopt;
  return PasteFailure{describe(*error), *error != PasteError::clipboardUnavailable};
}

}  // namespace murmelo
