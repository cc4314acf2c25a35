#include "dictation/DictationController.h"

#include "core/Log.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Scheduler.h"
#include "core/Sounds.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace murmelo {
namespace {

// Each live text shown, for following it while testing (QT_LOGGING_RULES="murmelo.live=true").
Q_LOGGING_CATEGORY(liveLog, "murmelo.live", QtInfoMsg)

const QString microphoneRequired = QStringLiteral("Microphone access required");
const QString recordingFailed = QStringLiteral("Recording failed — try again");
const QString transcriptionFailed = QStringLiteral("Transcription failed");
const QString pasteFailed = QStringLiteral("Paste failed — copied to clipboard");
const QString pasteAndClipboardFailed = QStringLiteral("Paste failed — kept in History");
const QString nothingKept = QStringLiteral("Paste failed — could not be saved");
const QString transcribingWhenReady = QStringLiteral("Transcribing when the model is ready");
const QString noSpeechHeard = QStringLiteral("No speech heard");
const QString keptInHistory = QStringLiteral("Saved in History");
const QString keyUnavailable = QStringLiteral("The push-to-talk key is not available");

}  // namespace

// One running finish: its task handle, its press, the recording and the step times.
struct DictationController::Finish {
  std::shared_ptr<Task> task;
  unsigned dictation = 0;
  DictationRecorder::Recording recording;
  DictationOutput::FrontApplication front;  // in front at the key-up
  QString recordID;                         // empty when the record could not be written
  bool waitedForModel = false;
  Timings timings;
  std::chrono::microseconds startedAt{0};
  std::chrono::microseconds transcribeStartedAt{0};
  LiveTranscript live;  // as shown at the key-up
};

// One transcription of the recording so far.
struct DictationController::LivePass {
  std::atomic<bool> stop = false;
  bool atPause = false;
  unsigned dictation = 0;
};

DictationController::DictationController(QObject* parent) : QObject(parent) {}

DictationController::DictationController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

DictationController::~DictationController() = default;

void DictationController::setState(OverlayState state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged(state);
}

void DictationController::setOverlayVisible(bool visible) {
  if (visible == isOverlayVisible_) return;
  isOverlayVisible_ = visible;
  emit overlayVisibleChanged(visible);
}

void DictationController::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  emit pausedChanged(paused);
}

void DictationController::setErrorMessage(const QString& message) {
  if (message == errorMessage_) return;
  errorMessage_ = message;
  emit errorMessageChanged(message);
}

void DictationController::setCurrentLevel(float level) {
  if (level == currentLevel_) return;
  currentLevel_ = level;
  emit currentLevelChanged(level);
}

std::chrono::microseconds DictationController::now() const {
  return services_->scheduler.now();
}

double DictationController::minimumHold() const {
  const auto stored = services_->preferences.numberValue(QLatin1String(keys::hotkeyMinHoldMs));
  if (!stored) return defaultMinimumHold;
  return std::max(0.0, *stored / 1000.0);
}

void DictationController::hideOverlay() {
  setOverlayVisible(false);
  setState(OverlayState::listening);
}

void DictationController::handleKeyDown() {
  if (!services_ || paused_) return;
  if (!services_->isSignedIn || !services_->isSignedIn()) {
    if (onSignInRequested) onSignInRequested();
    return;
  }
  if (currentTask_) currentTask_->cancelled = true;
  setState(OverlayState::listening);
  const auto showOverlay = services_->preferences.boolValue(QLatin1String(keys::showOverlay));
  setOverlayVisible(showOverlay.value_or(true));
  const unsigned generation = ++generation_;
  ++dictation_;
  recording_ = Recording::starting;
  recordingStartedAt_ = now();
  // The start answers in a later turn, so the start sound plays first, and also when the
  // start then fails.
  startRecording(generation, dictation_);
  services_->sounds.playStartSound();
}

void DictationController::startRecording(unsigned generation, unsigned dictation) {
  QPointer<DictationController> self(this);
  services_->recorder.start(
      [self, generation, dictation](std::optional<DictationRecorder::Failure> failure) {
        if (self) self->onStarted(generation, dictation, failure);
      });
}

void DictationController::onStarted(unsigned generation, unsigned dictation,
                                    const std::optional<DictationRecorder::Failure>& failure) {
  const bool awaited = generation == generation_ && recording_ == Recording::starting;
  if (!failure) {
    if (awaited) {
      recording_ = Recording::running;
      scheduleLiveTick(generation);
    } else if (recording_ == Recording::none) {
      // The key came up before the start finished: the press is over, so a recording that
      // started anyway must not run on unseen until its time limit.
      services_->recorder.cancel();
    }
    return;
  }
  if (awaited) recording_ = Recording::none;
  // A start that fails after its key-up still says so; once a later press has started
  // another recording, the recorder and the overlay are that one's.
  const bool later = !awaited && recording_ != Recording::none;
  showStartFailure(*failure, !later && dictation == dictation_);
}

void DictationController::showStartFailure(const DictationRecorder::Failure& failure,
                                           bool onOverlay) {
  const bool denied = failure.kind == DictationRecorder::Failure::Kind::permissionDenied;
  if (!denied) log(QStringLiteral("audio start failed"), failure.description);
  if (!onOverlay) return;
  if (denied) return showErrorMessage(microphoneRequired, false);
  services_->recorder.cancel();
  showErrorMessage(recordingFailed, true);
}

void DictationController::dropRecording() {
  stopLivePass();
  clearLiveText();
  ++generation_;
  recording_ = Recording::none;
  services_->recorder.cancel();
  hideOverlay();
}

void DictationController::handleKeyUp(double heldSeconds) {
  if (!services_ || paused_) return;
  // A key-up with nothing recording follows a key-down that only asked for sign-in, or a
  // dictation the recorder already ended: there is nothing to finish.
  if (recording_ == Recording::none) return;
  if (recording_ == Recording::starting || minimumHold() > heldSeconds) {
    dropRecording();
    return;
  }
  beginFinish();
}

void DictationController::cancelRecording() {
  if (services_ && recording_ != Recording::none) dropRecording();
}

bool DictationController::liveTextEnabled() const {
  if (!services_ || !services_->liveTextKeepsUp || !services_->liveTextKeepsUp()) return false;
  return services_->preferences.boolValue(QLatin1String(keys::overlayLiveText)).value_or(true);
}

// Ticks run while the recording does; a key-up or a new press changes the generation and ends
// them.
void DictationController::scheduleLiveTick(unsigned generation) {
  QPointer<DictationController> self(this);
  services_->scheduler.after(liveTick, this, [self, generation] {
    if (self) self->onLiveTick(generation);
  });
}

void DictationController::onLiveTick(unsigned generation) {
  if (generation != generation_ || recording_ != Recording::running) return;
  // A pass still running means the engine does not keep up with the ticks: this one is
  // skipped rather than queued behind it.
  if (!livePass_ && liveTextEnabled() && services_->transcriber.isReady()) startLivePass(false);
  scheduleLiveTick(generation);
}

void DictationController::handleSpeechPause() {
  if (!services_ || recording_ != Recording::running) return;
  if (!services_->transcriber.isReady()) return;
  if (livePass_ && livePass_->atPause) return;
  // A tick's pass took its copy while the speech may still have gone on; the copy taken now
  // ends where the whole recording will, which is what lets the key-up reuse it.
  stopLivePass();
  startLivePass(true);
}

void DictationController::startLivePass(bool atPause) {
  auto pass = std::make_shared<LivePass>();
  pass->atPause = atPause;
  pass->dictation = dictation_;
  livePass_ = pass;
  // The file is written off this thread; by the time it is there, the pass may have been
  // stopped or the key gone up, and then the copy is of no use.
  QPointer<DictationController> self(this);
  services_->recorder.snapshot(
      this, [self, pass](const std::optional<DictationRecorder::Recording>& soFar) {
        if (!self) return;
        if (!soFar || self->livePass_ != pass || pass->stop.load()) {
          if (soFar) self->services_->recorder.discard(*soFar);
          if (self->livePass_ == pass) self->livePass_.reset();
          return;
        }
        self->transcribeLive(*soFar, pass);
      });
}

void DictationController::transcribeLive(const DictationRecorder::Recording& soFar,
                                         std::shared_ptr<LivePass> pass) {
  QPointer<DictationController> self(this);
  services_->transcriber.transcribe(
      soFar.path, this,
      [self, soFar, pass](const DictationTranscriber::Result& result) {
        if (!self) return;
        self->services_->recorder.discard(soFar);
        if (self->livePass_ == pass) self->livePass_.reset();
        if (result.text && !pass->stop.load())
          self->onLivePass(*pass, *result.text, soFar.duration);
      },
      [pass] { return pass->stop.load(); });
}

void DictationController::onLivePass(const LivePass& pass, const QString& text, double position) {
  // Words of a press that is over are no longer news: the paste brings them.
  if (pass.dictation != dictation_ || recording_ != Recording::running) return;
  if (!liveTextEnabled()) return;
  liveTranscript_.addPass(text, position);
  const LiveTranscript::Line line = liveTranscript_.line();
  if (line == liveLine_) return;
  liveLine_ = line;
  const auto shownAt =
      std::chrono::duration_cast<std::chrono::milliseconds>(now() - recordingStartedAt_);
  qCDebug(liveLog).noquote() << QStringLiteral("live text at %1 ms, audio to %2 ms: [%3] %4")
                                    .arg(shownAt.count())
                                    .arg(qRound64(position * 1000))
                                    .arg(line.settled, line.tentative);
  emit liveLineChanged();
}

void DictationController::clearLiveText() {
  liveTranscript_.clear();
  if (liveLine_.isEmpty()) return;
  liveLine_ = {};
  emit liveLineChanged();
}

void DictationController::handleSpeechResume() {
  if (services_ && recording_ != Recording::none && livePass_ && livePass_->atPause) stopLivePass();
}

void DictationController::stopLivePass() {
  if (livePass_) std::exchange(livePass_, nullptr)->stop.store(true);
}

void DictationController::handleStopRequest() {
  if (!services_ || recording_ != Recording::running) return;
  beginFinish();
}

void DictationController::beginFinish() {
  recording_ = Recording::none;
  // A pass at a pause still running goes on: its words are the ones the whole recording gets
  // unless more was said, and the transcription asked for below waits for it either way. A
  // tick's pass would only make the key-up wait.
  if (livePass_ && livePass_->atPause) {
    livePass_.reset();
  } else {
    stopLivePass();
  }
  auto finish = std::make_shared<Finish>();
  finish->live = liveTranscript_;
  clearLiveText();
  finish->task = std::make_shared<Task>();
  finish->startedAt = now();
  finish->dictation = dictation_;
  currentTask_ = finish->task;
  // The recorder stops at once, so a key-down right after this one finds it idle.
  finishDictation(std::move(finish));
}

void DictationController::finishDictation(std::shared_ptr<Finish> finish) {
  setState(OverlayState::transcribing);
  DictationRecorder::StopOutcome outcome = services_->recorder.stop();
  finish->timings.stop = now() - finish->startedAt;
  if (outcome.failure) {
    log(QStringLiteral("audio stop failed"), outcome.failure->description);
    // A capture that broke off keeps what came before: worth transcribing when it is at
    // least as long as a press that counts.
    const bool keep = outcome.recording && outcome.recording->duration >= minimumHold();
    if (!keep) {
      if (outcome.recording) services_->recorder.discard(*outcome.recording);
      showErrorMessage(recordingFailed, true);
      return;
    }
  }
  finish->recording = *outcome.recording;
  finish->front = services_->output.frontApplication();
  beginRecord(*finish);
  if (services_->transcriber.isReady() && waitingForModel_.empty()) return transcribe(finish);
  // Kept, with its record, and transcribed in turn once the model is there.
  finish->waitedForModel = true;
  waitingForModel_.push_back(std::move(finish));
  showErrorMessage(transcribingWhenReady, true);
  transcribeWaiting();
}

void DictationController::beginRecord(Finish& finish) {
  const DictationHistory::Begun begun = services_->history.begin(DictationHistory::Entry{
      QString(), finish.recording.path, finish.recording.duration,
      services_->transcriber.loadedModelName(), finish.front.appID, finish.front.name});
  if (begun.error) log(QStringLiteral("persist save failed"), *begun.error);
  finish.recordID = begun.id;
}

void DictationController::transcribe(std::shared_ptr<Finish> finish) {
  finish->transcribeStartedAt = now();
  QPointer<DictationController> self(this);
  services_->transcriber.transcribe(finish->recording.path, this,
                                    [self, finish](const DictationTranscriber::Result& result) {
                                      if (self) self->onTranscribed(finish, result);
                                    },
                                    {});
}

void DictationController::handleModelReady() {
  if (services_) transcribeWaiting();
}

void DictationController::transcribeWaiting() {
  while (!waitingForModel_.empty() && services_->transcriber.isReady()) {
    std::shared_ptr<Finish> next = std::move(waitingForModel_.front());
    waitingForModel_.pop_front();
    transcribe(std::move(next));
  }
}

bool DictationController::ownsOverlay(const Finish& finish) const {
  return finish.dictation == dictation_;
}

void DictationController::onTranscribed(std::shared_ptr<Finish> finish,
                                        const DictationTranscriber::Result& result) {
  Timings& timings = finish->timings;
  timings.transcription = now() - finish->transcribeStartedAt;
  const bool owner = ownsOverlay(*finish);
  if (!result.text) {
    // The recording and its record stay: History offers to transcribe it again.
    log(QStringLiteral("transcribe failed"), result.error);
    if (owner) showErrorMessage(transcriptionFailed, true);
    return;
  }
  if (!finish->live.settled().isEmpty()) {
    qCDebug(liveLog) << "settled live words the final text changed:"
                     << finish->live.settledRevisedBy(*result.text) << "of"
                     << finish->live.settled().size();
  }
  const auto cleanStart = now();
  const QString cleaned = services_->output.clean(*result.text);
  timings.cleanup = now() - cleanStart;
  if (cleaned.isEmpty()) {
    if (!finish->recordID.isEmpty()) services_->history.remove(finish->recordID);
    services_->recorder.discard(finish->recording);
    if (owner) showErrorMessage(noSpeechHeard, true);
    return;
  }
  const std::optional<QString> failure = pasteAndSave(*finish, cleaned);
  if (!failure && onTimings) onTimings(timings);
  if (!owner) return;
  if (failure) return showErrorMessage(*failure, true);
  setState(OverlayState::pasted);

  QPointer<DictationController> self(this);
  const std::shared_ptr<Task> task = finish->task;
  services_->scheduler.after(pastedDisplay, this, [self, task] {
    if (self && !task->cancelled) self->hideOverlay();
  });
}

bool DictationController::mayPaste(const Finish& finish) {
  if (!finish.waitedForModel) return true;
  const DictationOutput::FrontApplication front = services_->output.frontApplication();
  return front.appID == finish.front.appID && front.name == finish.front.name;
}

std::optional<QString> DictationController::pasteAndSave(Finish& finish, const QString& cleaned) {
  std::optional<QString> saveError = QStringLiteral("the record could not be written");
  if (!finish.recordID.isEmpty()) {
    saveError = services_->history.finish(finish.recordID, cleaned,
                                          services_->transcriber.loadedModelName());
  }
  if (saveError) log(QStringLiteral("persist save failed"), *saveError);
  if (!mayPaste(finish)) {
    logLine(
        QStringLiteral("paste skipped — the application in front changed while the model "
                       "loaded; the words are in History"));
    return saveError ? std::optional(nothingKept) : std::optional(keptInHistory);
  }

  Timings& timings = finish.timings;
  // The clipboard is saved now, not while the engine worked: a copy the user made in the
  // meantime is what the restore must give back.
  const auto snapshotStart = now();
  services_->output.prepare();
  timings.snapshot = now() - snapshotStart;
  const auto pasteStart = now();
  const std::optional<DictationOutput::PasteFailure> failure = services_->output.paste(cleaned);
  timings.paste = now() - pasteStart;
  timings.total = now() - finish.startedAt;
  if (!failure) {
    services_->sounds.playPastedSound();
    return std::nullopt;
  }
  log(QStringLiteral("paste failed"), failure->reason);
  if (failure->textOnClipboard) return pasteFailed;
  return saveError ? nothingKept : pasteAndClipboardFailed;
}

void DictationController::showError(const QString& message) {
  showErrorMessage(message, true);
}

void DictationController::showKeyUnavailable(const QString& why) {
  showErrorMessage(why.isEmpty() ? keyUnavailable : keyUnavailable + ": " + why, false);
}

void DictationController::showErrorMessage(const QString& message, bool autoHide) {
  setErrorMessage(message);
  setState(OverlayState::error);
  setOverlayVisible(true);  // errors show even with the overlay switched off
  if (!autoHide || !services_) return;
  auto task = std::make_shared<Task>();
  currentTask_ = task;
  QPointer<DictationController> self(this);
  services_->scheduler.after(errorDisplay, this, [self, task] {
    if (self && !task->cancelled) self->hideOverlay();
  });
}

}  // namespace murmelo
