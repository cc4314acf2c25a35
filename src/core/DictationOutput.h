#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// Where a transcript goes: cleaned, then pasted into the application in front.
class DictationOutput {
 public:
  struct FrontApplication {
    std::optional<QString> name;
    std::optional<QString> bundleID;
  };

  virtual ~DictationOutput() = default;

  // The transcript as the user's clean-up settings leave it (possibly empty).
  virtual QString clean(const QString& raw) = 0;
  // Saves the clipboard for the restore after the next paste; called right before it, so
  // what the user copied while the engine worked is what comes back.
  virtual void prepare() = 0;
  virtual FrontApplication frontApplication() = 0;
  // Inserts the text; on failure returns why, and the text stays on the clipboard.
  virtual std::optional<QString> paste(const QString& text) = 0;
};

}  // namespace murmelo
