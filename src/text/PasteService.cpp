#include "text/PasteService.h"

#include "core/Log.h"

namespace murmelo {

PasteService::PasteService(PastePlatform& platform, QObject* parent)
    : PasteService(platform, Timing{}, parent) {}

PasteService::PasteService(PastePlatform& platform, Timing timing, QObject* parent)
    : QObject(parent), platform_(platform), timing_(timing) {
  for (QTimer* timer : {&settle_, &earliest_, &latest_}) {
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
  }
  connect(&settle_, &QTimer::timeout, this, &PasteService::sendKeystroke);
  connect(&earliest_, &QTimer::timeout, this, &PasteService::onEarliestPassed);
  connect(&latest_, &QTimer::timeout, this, &PasteService::readDone);
  connect(&platform_, &PastePlatform::transientTextFetched, this, &PasteService::onFetched);
  connect(&platform_, &PastePlatform::clipboardTaken, this, &PasteService::onTaken);
}

PasteService::~PasteService() = default;

void PasteService::paste(const QString& text, Done done) {
  queue_.push_back(Job{text, std::move(done), {}});
  if (!current_ && !awaitingRead_) startNext();
}

// Runs when nothing is being pasted and no keystroke waits for its read.
void PasteService::startNext() {
  if (queue_.empty()) return;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  current_->startedAt = std::chrono::steady_clock::now();
  if (saved_) {
    // The clipboard holds the previous transcript; what the user had is already saved.
    current_->reusesSnapshot = true;
    onSnapshot(std::move(*saved_));
    return;
  }
  // Saved now, not when the transcript was queued: a copy the user made while the engine
  // worked, or while an earlier paste ran, is what the restore must give back.
  const unsigned request = ++snapshotRequest_;
  platform_.requestSnapshot(&snapshotContext_, [this, request](PasteboardSnapshot snapshot) {
    if (request == snapshotRequest_ && current_) onSnapshot(std::move(snapshot));
  });
}

void PasteService::onSnapshot(PasteboardSnapshot snapshot) {
  if (!current_->reusesSnapshot) {
    current_->snapshot = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - current_->startedAt);
  }
  saved_ = std::move(snapshot);
  if (auto error = platform_.setTransientText(current_->text)) return endJob(error);
  const std::chrono::milliseconds settle = platform_.settleBeforeKeystroke();
  if (settle.count() <= 0) return sendKeystroke();
  settle_.start(settle);
}

void PasteService::sendKeystroke() {
  if (!current_) return;
  // Asked at the keystroke: the window that receives it is the one in front now.
  const bool terminal = isTerminalWindowClass(platform_.frontApplication().identifier);
  platform_.beforeKeystroke();
  endJob(platform_.sendPasteChord(terminal ? PasteChord::controlShiftV : PasteChord::controlV));
}

void PasteService::endJob(std::optional<PasteError> error) {
  Job job = std::move(*current_);
  current_.reset();
  if (!error) {
    awaitingRead_ = true;
    fetched_ = false;
    earliestPassed_ = false;
    earliest_.start(timing_.earliestRestore);
    latest_.start(timing_.latestRestore);
  } else if (job.reusesSnapshot) {
    // The clipboard holds an earlier transcript that was pasted: the user's content goes
    // back in its place.
    restoreSaved();
  } else {
    // Nothing was pasted: the text stays on the clipboard for the user to paste by hand.
    saved_.reset();
  }
  if (job.done) job.done(Outcome{error, job.snapshot});
  if (!awaitingRead_ && !current_) startNext();
}

void PasteService::handOverBeforeExit() {
  queue_.clear();
  current_.reset();
  settle_.stop();
  ++snapshotRequest_;
  if (saved_) restoreSaved();
  if (platform_.keepServingAfterExit()) {
    logLine(QStringLiteral("clipboard left to a background process until another copy"));
  }
}

void PasteService::onFetched() {
  // A read before the keystroke went out is a clipboard manager's, not the target's.
  if (!awaitingRead_) return;
  fetched_ = true;
  if (earliestPassed_) readDone();
}

void PasteService::onEarliestPassed() {
  if (!awaitingRead_) return;
  earliestPassed_ = true;
  if (fetched_) readDone();
}

void PasteService::onTaken() {
  if (!awaitingRead_) return;
  // Another client's copy stays; the next paste saves that one.
  awaitingRead_ = false;
  earliest_.stop();
  latest_.stop();
  saved_.reset();
  emit restoreFinished(false);
  startNext();
}

// The target has read the transcript, or had all the time it gets: the next paste may
// replace it, and without one the user's content goes back.
void PasteService::readDone() {
  if (!awaitingRead_) return;
  awaitingRead_ = false;
  earliest_.stop();
  latest_.stop();
  if (!queue_.empty()) return startNext();
  restoreSaved();
}

void PasteService::restoreSaved() {
  const PasteboardSnapshot snapshot = std::move(*saved_);
  saved_.reset();
  awaitingRead_ = false;
  earliest_.stop();
  latest_.stop();
  // Only what we put there may be replaced: a copy made meanwhile is the user's.
  const bool restored = platform_.holdsClipboard() && platform_.restore(snapshot);
  emit restoreFinished(restored);
}

}  // namespace murmelo
