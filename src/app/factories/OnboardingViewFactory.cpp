#include "app/WindowContext.h"
#include "app/WindowFactories.h"
#include "hotkey/views/KeyHelpDialog.h"
#include "onboarding/views/OnboardingView.h"
#include "platform/audio/PulseAudioInput.h"
#include "app/SessionDevices.h"
#include "platform/speech/EncoderSpeedProbe.h"

namespace murmelo {
namespace {

// Whether this session has a path that sees the key go down and up right now.
bool canObserveKeys() {
  return sessionCanObserveKeys();
}

// The same help as the tray's, written for this session and desktop.
void showKeyHelp(QWidget* parent) {
  auto* help = new KeyHelpDialog(parent);
  help->setAttribute(Qt::WA_DeleteOnClose);
  help->show();
  help->raise();
}

}  // namespace

std::unique_ptr<QWidget> makeOnboardingView(const WindowContext& context) {
  OnboardingView::Services services{context.preferences,
                                    context.models,
                                    std::make_shared<PulseAudioInput>(),
                                    &canObserveKeys,
                                    &showKeyHelp,
                                    &context.transcription,
                                    [] { return EncoderSpeedProbe::measureEngines(); },
                                    DesktopKeyBinding::forThisSession()};
  services.keyBinding.portalTrigger = context.boundTrigger;
  return std::make_unique<OnboardingView>(std::move(services), OnboardingStep::welcome,
                                          context.finishOnboarding);
}

}  // namespace murmelo
