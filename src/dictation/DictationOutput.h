#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// Where a transcript goes: cleaned, then pasted into the application in front.
class DictationOutput {
 public:
  struct FrontApplication {
    std::optional<QString> name;
    std::optional<QString> appID;
  };
  struct PasteFailure {
    QString reason;
    // False when the clipboard itself could not be taken: the words are then nowhere but in
    // the history, and the user must not be told to paste them by hand.
    bool textOnClipboard = true;
  };

  virtual ~DictationOutput() = default;

  // The transcript as the user's clean-up settings leave it (possibly empty).
  virtual QString clean(const QString& raw) = 0;
  // Saves the clipboard for the restore after the next paste; called right before it, so
  // what the user copied while the engine worked is what comes back.
  virtual void prepare() = 0;
  virtual FrontApplication frontApplication() = 0;
  // Inserts the text; on failure returns why, and whether the text stayed on the clipboard.
  virtual std::optional<PasteFailure> paste(const QString& text) = 0;
};

}  // namespace murmelo
