#pragma once

#include "platform/speech/EncoderSpeedProbe.h"
#include "onboarding/OnboardingStep.h"
#include "hotkey/DesktopKeyBinding.h"

#include <QWidget>
#include <functional>
#include <memory>

class QPropertyAnimation;
class QVBoxLayout;

namespace murmelo {

class AudioInput;
class CapsuleButton;
class ModelChoice;
class ModelStore;
class Preferences;
class StepDots;
class TranscriptionService;

// The first-run walkthrough: a header with the step dots, the current page, and Back and
// Continue. Continue on the last page calls the finish callback; the view never closes its
// window or marks the walkthrough as seen itself. Pages are made anew each time they are
// shown, so a page's own state (a microphone test) ends when the user moves on; the model
// download belongs to the view and goes on across pages.
class OnboardingView : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    Preferences& preferences;
    const ModelStore& models;
    std::shared_ptr<AudioInput> audio;          // null: no sound server
    std::function<bool()> canObserveKeys;       // whether the hotkey can be seen now
    std::function<void(QWidget*)> showKeyHelp;  // explains how to allow it
    // The engine that transcribes: told when a chosen model is on disk, so it is used at once.
    TranscriptionService* transcription = nullptr;
    // This machine's speed at each family's encoder, measured off the main thread; absent:
    // the cards show no estimate and the default recommendation stands.
    std::function<EngineSpeed()> measureEngineSpeed;
    // Who binds the push-to-talk key in this session: the key page says what the desktop
    // binds and, on GNOME, offers its shortcut.
    DesktopKeyBinding keyBinding = {};
  };

  OnboardingView(Services services, OnboardingStep initial, std::function<void()> onFinish,
                 QWidget* parent = nullptr);
  ~OnboardingView() override;

  OnboardingStep step() const { return step_; }
  void setStep(OnboardingStep step);
  QWidget* page() const { return page_; }
  CapsuleButton& backButton() const { return *back_; }
  CapsuleButton& continueButton() const { return *continue_; }
  const StepDots& dots() const { return *dots_; }
  ModelChoice& modelChoice() const { return *modelChoice_; }
  // Page changes fade unless switched off (tests, screenshots) or the desktop asks for
  // reduced motion.
  void setAnimated(bool animated) { animated_ = animated; }

  void goBack();
  void goForward();

 private:
  QWidget* makeHeader();
  QWidget* makeFooter();
  std::unique_ptr<QWidget> makePage(OnboardingStep step);
  void showPage();
  void startSpeedProbe();

  Services services_;
  std::function<void()> onFinish_;
  OnboardingStep step_;
  std::unique_ptr<ModelChoice> modelChoice_;
  StepDots* dots_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  QWidget* page_ = nullptr;
  CapsuleButton* back_ = nullptr;
  CapsuleButton* continue_ = nullptr;
  bool animated_ = true;
};

}  // namespace murmelo
