#include "text/PasteService.h"

#include "core/Log.h"

namespace murmelo {

PasteService::PasteService(PastePlatform& platform, QObject* parent)
    : PasteService(platform, Timing{}, parent) {}

PasteService::PasteService(PastePlatform& platform, Timing timing, QObject* parent)
    : QObject(parent), platform_(platform), timing_(timing) {
  for (QTimer* timer : {&earliest_, &latest_}) {
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
  }
  connect(&earliest_, &QTimer::timeout, this, &PasteService::onEarliestPassed);
  connect(&latest_, &QTimer::timeout, this, &PasteService::finish);
  connect(&platform_, &PastePlatform::transientTextFetched, this, &PasteService::onFetched);
  connect(&platform_, &PastePlatform::clipboardTaken, this, &PasteService::onTaken);
}

std::optional<PasteError> PasteService::paste(const QString& text) {
  const bool terminal = isTerminalWindowClass(platform_.frontApplication().identifier);
  // A paste that follows another before its restore: the clipboard holds the previous
  // transcript, and what the user had is the earlier snapshot. That pending restore stays
  // as it is until this paste succeeds, so a failure here still gives the user's clipboard
  // back.
  PasteboardSnapshot snapshot = pending_    ? pending_->snapshot
                                : prepared_ ? std::move(*prepared_)
                                            : platform_.snapshot();
  prepared_.reset();

  if (auto error = platform_.setTransientText(text)) return error;
  platform_.beforeKeystroke();
  if (auto error =
          platform_.sendPasteChord(terminal ? PasteChord::controlShiftV : PasteChord::controlV)) {
    return error;
  }
  earliest_.stop();
  latest_.stop();
  pending_ = Pending{std::move(snapshot)};
  earliest_.start(timing_.earliestRestore);
  latest_.start(timing_.latestRestore);
  return std::nullopt;
}

void PasteService::prepare() {
  // While an earlier paste waits for its restore, the clipboard holds that transcript: the
  // user's content is the earlier snapshot, and the paste takes that one.
  prepared_.reset();
  if (!pending_) prepared_ = platform_.snapshot();
}

void PasteService::handOverBeforeExit() {
  finish();
  if (platform_.keepServingAfterExit()) {
    logLine(QStringLiteral("clipboard left to a background process until another copy"));
  }
}

void PasteService::onFetched() {
  // A read before the keystroke went out is a clipboard manager's, not the target's.
  if (!pending_) return;
  pending_->fetched = true;
  if (pending_->earliestPassed) finish();
}

void PasteService::onEarliestPassed() {
  if (!pending_) return;
  pending_->earliestPassed = true;
  if (pending_->fetched) finish();
}

void PasteService::onTaken() {
  if (!pending_) return;
  pending_.reset();
  earliest_.stop();
  latest_.stop();
  emit restoreFinished(false);
}

void PasteService::finish() {
  if (!pending_) return;
  const PasteboardSnapshot snapshot = std::move(pending_->snapshot);
  pending_.reset();
  earliest_.stop();
  latest_.stop();
  // Only what we put there may be replaced: a copy made meanwhile is the user's.
  const bool restored = platform_.holdsClipboard() && platform_.restore(snapshot);
  emit restoreFinished(restored);
}

}  // namespace murmelo
