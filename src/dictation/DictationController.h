#pragma once

#include "dictation/DictationHistory.h"
#include "dictation/DictationOutput.h"
#include "dictation/DictationRecorder.h"
#include "dictation/DictationTranscriber.h"
#include "dictation/LiveTranscript.h"
#include "dictation/OverlayState.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class Preferences;
class Scheduler;
class Sounds;

// The hub of the program: turns the push-to-talk key's down and up into one dictation
// (record, transcribe, clean, paste, save) and publishes the state the overlay, the tray and
// the dropdown show. Main thread only; every asynchronous step holds the controller weakly.
class DictationController : public QObject {
  Q_OBJECT
 public:
  // What a dictation works with, fixed at construction.
  struct Services {
    Preferences& preferences;
    DictationRecorder& recorder;
    DictationTranscriber& transcriber;
    DictationOutput& output;
    DictationHistory& history;
    Sounds& sounds;
    Scheduler& scheduler;
    std::function<bool()> isSignedIn;
    // Whether a live pass of the loaded model fits between two ticks on this machine; none
    // or false: no words are shown while the key is held.
    std::function<bool()> liveTextKeepsUp = {};
  };

  // Time spent in each step after the key-up of the last pasted dictation.
  struct Timings {
    std::chrono::microseconds stop{0};
    std::chrono::microseconds snapshot{0};  // the clipboard saved, right before the paste
    std::chrono::microseconds transcription{0};
    std::chrono::microseconds cleanup{0};
    std::chrono::microseconds paste{0};
    std::chrono::microseconds total{0};  // key-up to the paste keystroke sent
  };

  static constexpr double defaultMinimumHold = 0.12;  // seconds
  static constexpr std::chrono::milliseconds pastedDisplay{800};
  static constexpr std::chrono::milliseconds errorDisplay{1500};
  // How often the recording so far is transcribed for the words shown while the key is held.
  static constexpr std::chrono::milliseconds liveTick{500};

  // A controller with nothing to drive: key events do nothing. For views shown alone.
  explicit DictationController(QObject* parent = nullptr);
  DictationController(Services services, QObject* parent = nullptr);
  ~DictationController() override;

  OverlayState state() const { return state_; }
  bool isOverlayVisible() const { return isOverlayVisible_; }
  bool paused() const { return paused_; }
  const QString& errorMessage() const { return errorMessage_; }
  float currentLevel() const { return currentLevel_; }
  // The newest words heard while the key is held; empty otherwise. Never pasted.
  const LiveTranscript::Line& liveLine() const { return liveLine_; }
  // The recording time the live line's words cover, in seconds.
  double liveAudioSeconds() const { return liveTranscript_.position(); }

  // Each setter notifies only when the value changes.
  void setState(OverlayState state);
  void setOverlayVisible(bool visible);
  void setPaused(bool paused);
  void setErrorMessage(const QString& message);
  void setCurrentLevel(float level);

  // The push-to-talk key went down (or the first tap in toggle mode).
  void handleKeyDown();
  // The key came up (or the second tap), held for `heldSeconds`.
  void handleKeyUp(double heldSeconds);
  // The recorder asks to stop (silence after speech, its time limit, a broken capture).
  // Ignores `paused` and the minimum hold.
  void handleStopRequest();
  // The recorder heard the speech stop while the key is still held: what was said so far is
  // transcribed at once, so that a key-up with nothing more said finds the engine's work done.
  // A live pass that took its copy earlier gives way to this one.
  void handleSpeechPause();
  // Speech came back after that pause: the work ahead is stopped, so that it cannot delay the
  // transcription of the whole recording.
  void handleSpeechResume();
  // Whether live passes run: the preference is on and the loaded model keeps up.
  bool liveTextEnabled() const;
  // Ends a recording without transcribing it (its file is deleted) and hides the overlay;
  // does nothing when none is recording.
  void cancelRecording();
  // The engine became ready (or changed state): recordings that waited for it are transcribed,
  // oldest first.
  void handleModelReady();
  // Recordings waiting for the model to be ready.
  size_t waitingForModel() const { return waitingForModel_.size(); }
  // The overlay's message while the key cannot be observed ("The push-to-talk key is not
  // available: `why`"); stays until the next key-down.
  void showKeyUnavailable(const QString& why = {});
  // Shows `message` as an error and hides it again after 1.5 s.
  void showError(const QString& message);

  // Whether a recording is starting or running.
  bool isRecording() const { return recording_ != Recording::none; }

  // Called when the key goes down while nobody is signed in (opens the sign-in window).
  std::function<void()> onSignInRequested;
  // Called with the step times of each pasted dictation.
  std::function<void(const Timings&)> onTimings;

 signals:
  void stateChanged(murmelo::OverlayState state);
  void overlayVisibleChanged(bool visible);
  void pausedChanged(bool paused);
  void errorMessageChanged(const QString& message);
  void currentLevelChanged(float level);
  void liveLineChanged();

 private:
  // The handle of whatever closes the current overlay display: a finish or an error's
  // auto-hide. Cancelling only marks it; the step that waits looks at the mark.
  struct Task {
    bool cancelled = false;
  };
  enum class Recording { none, starting, running };
  struct Finish;
  struct LivePass;

  double minimumHold() const;
  void startRecording(unsigned generation, unsigned dictation);
  void onStarted(unsigned generation, unsigned dictation,
                 const std::optional<DictationRecorder::Failure>& failure);
  void showStartFailure(const DictationRecorder::Failure& failure, bool onOverlay);
  void dropRecording();
  void scheduleLiveTick(unsigned generation);
  void onLiveTick(unsigned generation);
  // Transcribes the recording so far. A pass at a pause keeps running past the key-up: the
  // engine answers the whole recording with its words when the samples are the same.
  void startLivePass(bool atPause);
  void transcribeLive(const DictationRecorder::Recording& soFar, std::shared_ptr<LivePass> pass);
  void onLivePass(const LivePass& pass, const QString& text, double position);
  void stopLivePass();
  void clearLiveText();
  void beginFinish();
  void finishDictation(std::shared_ptr<Finish> finish);
  // Writes the recording's record, its words still to come.
  void beginRecord(Finish& finish);
  void transcribe(std::shared_ptr<Finish> finish);
  void transcribeWaiting();
  void onTranscribed(std::shared_ptr<Finish> finish, const DictationTranscriber::Result& result);
  // The words of a recording that waited for the model go to the application only while it is
  // still the one in front: anywhere else they would land in a window the user never meant.
  bool mayPaste(const Finish& finish);
  // Pastes and gives the record its words; the record is kept even when the paste fails. The
  // overlay's message when something failed.
  std::optional<QString> pasteAndSave(Finish& finish, const QString& cleaned);
  // Whether no press has come since this finish's: the overlay shows the newest dictation.
  bool ownsOverlay(const Finish& finish) const;
  void showErrorMessage(const QString& message, bool autoHide);
  void hideOverlay();
  std::chrono::microseconds now() const;

  std::optional<Services> services_;
  OverlayState state_ = OverlayState::listening;
  bool isOverlayVisible_ = false;
  bool paused_ = false;
  QString errorMessage_ = QStringLiteral("Mic permission denied");
  float currentLevel_ = 0;
  std::shared_ptr<Task> currentTask_;
  Recording recording_ = Recording::none;
  unsigned generation_ = 0;  // tells a start's answer from a later key-down's
  unsigned dictation_ = 0;   // counts the presses that started a recording
  std::chrono::microseconds recordingStartedAt_{0};
  // The transcription of the current recording so far; set while it runs.
  std::shared_ptr<LivePass> livePass_;
  LiveTranscript liveTranscript_;
  LiveTranscript::Line liveLine_;
  // Finished recordings that wait for the model, oldest first.
  std::deque<std::shared_ptr<Finish>> waitingForModel_;
};

}  // namespace murmelo
