// libFuzzer target: the stored replacement rules (JSON, with user patterns) must decode or
// be refused, and decoded rules must apply to a text; never a crash or a runaway match.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "text/TextProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto rules = murmelo::TextProcessor::decodeReplacements(json);
  if (!rules) return 0;
  const QString sample =
      QStringLiteral("Um, so the meeting is at 10 am, and uh the API key is abc.");
  (void)murmelo::TextProcessor::applyReplacements(sample, *rules);
  (void)murmelo::TextProcessor::encodeReplacements(*rules);
  return 0;
}
