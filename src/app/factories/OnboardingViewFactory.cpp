#include "app/WindowContext.h"
#include "app/WindowFactories.h"
#include "onboarding/views/OnboardingView.h"
#include "platform/audio/PulseAudioInput.h"
#include "platform/keys/KeySource.h"

#include <QMessageBox>

namespace murmelo {
namespace {

// Whether a key source can observe keys in this session right now.
bool canObserveKeys() {
  std::unique_ptr<KeySource> source = createSystemKeySource();
  return source && source->start([](const KeyEvent&) {});
}

void showKeyHelp(QWidget* parent) {
  QMessageBox::information(
      parent, QStringLiteral("Let Murmelo see your hotkey"),
      QStringLiteral("On an X11 desktop Murmelo sees keys without any setup. On Wayland it reads "
                     "the keyboard devices directly: add your user to the “input” group "
                     "(sudo usermod -aG input $USER), then log out and back in."));
}

}  // namespace

std::unique_ptr<QWidget> makeOnboardingView(const WindowContext& context) {
  OnboardingView::Services services{context.preferences, context.models,
                                    std::make_shared<PulseAudioInput>(), &canObserveKeys,
                                    &showKeyHelp};
  return std::make_unique<OnboardingView>(std::move(services), OnboardingStep::welcome,
                                          context.finishOnboarding);
}

}  // namespace murmelo
