#pragma once

#include <QString>
#include <chrono>
#include <functional>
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

  struct Pasted {
    std::optional<PasteFailure> failure;    // nothing: the keystroke went out
    std::chrono::microseconds snapshot{0};  // the user's clipboard saved, before the paste
  };

  virtual ~DictationOutput() = default;

  // The transcript as the user's clean-up settings leave it (possibly empty).
  virtual QString clean(const QString& raw) = 0;
  virtual FrontApplication frontApplication() = 0;
  // Queues the text's paste behind any other and returns at once; `done` follows from the
  // event loop once the keystroke went out or the paste failed, with why, and whether the
  // text stayed on the clipboard. The clipboard is saved when the paste's turn comes, so
  // what the user copied while the engine worked is what comes back.
  virtual void paste(const QString& text, std::function<void(const Pasted&)> done) = 0;
};

}  // namespace murmelo
