#pragma once

#include "platform/clipboard/PastePlatform.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

namespace murmelo {

// Inserts a finished transcript at the text cursor of the application in front: saves the
// clipboard, makes the transcript its only content, sends the paste chord (Ctrl+Shift+V to
// terminals, Ctrl+V elsewhere) and afterwards puts the saved content back.
//
// The restore waits for the paste: not before `earliestRestore`, and then only once the
// target has read the transcript, or at `latestRestore` at the latest. If another client
// takes the clipboard meanwhile (the user copied something), nothing is restored over it.
class PasteService : public QObject {
  Q_OBJECT
 public:
  struct Timing {
    std::chrono::milliseconds earliestRestore{150};
    std::chrono::milliseconds latestRestore{1000};
  };

  explicit PasteService(PastePlatform& platform, QObject* parent = nullptr);
  PasteService(PastePlatform& platform, Timing timing, QObject* parent = nullptr);

  // Returns at once; the restore follows from the event loop. On an error the transcript
  // stays on the clipboard, so the user can paste it by hand, and nothing is restored.
  [[nodiscard]] std::optional<PasteError> paste(const QString& text);
  // Saves the clipboard ahead of the next `paste`, so that the paste itself only swaps the
  // content and sends the keystroke. A paste without it saves the clipboard itself.
  void prepare();

  PasteboardSnapshot snapshot() { return platform_.snapshot(); }
  bool restore(const PasteboardSnapshot& snapshot) { return platform_.restore(snapshot); }
  FrontApplication frontApplication() { return platform_.frontApplication(); }

  bool isRestorePending() const { return pending_.has_value(); }

  // For a process about to exit: a pending restore is done now, and whatever this process
  // still offers on the clipboard (the user's content it put back) is left to a background
  // process, since on X11 a selection dies with its owner and the user's copy would vanish.
  void handOverBeforeExit();

 signals:
  // The paste's clipboard business is over: `restored` is false when another client had
  // taken the clipboard, whose content then stays, or when it could not be taken back.
  void restoreFinished(bool restored);

 private:
  void onFetched();
  void onEarliestPassed();
  void onTaken();
  void finish();

  struct Pending {
    PasteboardSnapshot snapshot;
    bool fetched = false;
    bool earliestPassed = false;
  };

  PastePlatform& platform_;
  Timing timing_;
  std::optional<PasteboardSnapshot> prepared_;
  std::optional<Pending> pending_;
  QTimer earliest_;
  QTimer latest_;
};

}  // namespace murmelo
