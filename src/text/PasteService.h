#pragma once

#include "platform/clipboard/PastePlatform.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace murmelo {

// Inserts finished transcripts at the text cursor of the application in front: saves the
// clipboard, makes the transcript its only content, sends the paste chord (Ctrl+Shift+V to
// terminals, Ctrl+V elsewhere) and afterwards puts the saved content back.
//
// Pastes queue and run one at a time, each a small state machine driven by the event loop:
// save the clipboard, set the text, let the clipboard settle, send the keystroke, wait for
// the target's read. No step waits inside a nested event loop, so a transcript that
// finishes during another's paste is pasted after it, never in its place. The restore
// waits for the paste: not before `earliestRestore`, and then only once the target has read
// the transcript, or at `latestRestore` at the latest. A paste queued meanwhile starts at
// that point instead and restores the same saved content after its own keystroke. If
// another client takes the clipboard meanwhile (the user copied something), nothing is
// restored over it.
class PasteService : public QObject {
  Q_OBJECT
 public:
  struct Timing {
    std::chrono::milliseconds earliestRestore{150};
    std::chrono::milliseconds latestRestore{1000};
  };
  struct Outcome {
    // Nothing when the keystroke went out. On an error the transcript stays on the clipboard,
    // so the user can paste it by hand, unless the clipboard could not be taken.
    std::optional<PasteError> error;
    // How long the user's clipboard took to save (zero when an earlier paste's was reused).
    std::chrono::milliseconds snapshot{0};
  };
  using Done = std::function<void(const Outcome&)>;

  explicit PasteService(PastePlatform& platform, QObject* parent = nullptr);
  PasteService(PastePlatform& platform, Timing timing, QObject* parent = nullptr);
  ~PasteService() override;

  // Queues `text` and returns at once. `done` is called from the event loop once the paste's
  // keystroke went out or the paste failed; the restore follows later.
  void paste(const QString& text, Done done = {});

  FrontApplication frontApplication() { return platform_.frontApplication(); }

  // Nothing queued or being pasted, and no restore pending.
  bool isIdle() const { return !current_ && queue_.empty() && !awaitingRead_; }
  bool isRestorePending() const { return saved_.has_value(); }

  // For a process about to exit: pastes not yet sent are dropped, a pending restore is done
  // now, and whatever this process still offers on the clipboard (the user's content it put
  // back) is left to a background process, since on X11 a selection dies with its owner and
  // the user's copy would vanish.
  void handOverBeforeExit();

 signals:
  // A paste's clipboard business is over: `restored` is false when another client had
  // taken the clipboard, whose content then stays, or when it could not be taken back. Pastes
  // that follow each other before the restore share one restore, and so one signal.
  void restoreFinished(bool restored);

 private:
  struct Job {
    QString text;
    Done done;
    std::chrono::steady_clock::time_point startedAt;  // when its turn came
    std::chrono::milliseconds snapshot{0};
    // The saved clipboard came from an earlier paste: the clipboard holds that transcript.
    bool reusesSnapshot = false;
  };

  void startNext();
  void onSnapshot(PasteboardSnapshot snapshot);
  void sendKeystroke();
  void endJob(std::optional<PasteError> error);
  void onFetched();
  void onEarliestPassed();
  void onTaken();
  void readDone();
  void restoreSaved();

  PastePlatform& platform_;
  Timing timing_;
  std::deque<Job> queue_;
  std::optional<Job> current_;
  // The user's clipboard, from the first paste's save until its restore.
  std::optional<PasteboardSnapshot> saved_;
  // The last keystroke went out and its target has not been seen to read yet.
  bool awaitingRead_ = false;
  bool fetched_ = false;
  bool earliestPassed_ = false;
  // Bumped whenever a requested snapshot's answer no longer belongs to the current job.
  unsigned snapshotRequest_ = 0;
  QObject snapshotContext_;
  QTimer settle_;
  QTimer earliest_;
  QTimer latest_;
};

}  // namespace murmelo
