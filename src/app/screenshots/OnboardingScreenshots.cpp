#include "app/screenshots/ScreenshotStudio.h"

#include "onboarding/ModelChoice.h"
#include "onboarding/views/OnboardingView.h"
#include "platform/audio/AudioInput.h"

#include <QCoreApplication>

namespace murmelo {
namespace {

// A sound server that answers yes and records nothing, so the page shows its ready state.
class QuietMicrophone : public AudioInput {
 public:
  bool requestMicrophoneAccess() override { return true; }
  std::unique_ptr<AudioCaptureStream> createStream(int) override { return nullptr; }
};

struct Page {
  OnboardingStep step;
  const char* name;
};

constexpr Page kPages[] = {
    {OnboardingStep::welcome, "onboarding-welcome"},
    {OnboardingStep::mic, "onboarding-mic"},
    {OnboardingStep::keyAccess, "onboarding-key-access"},
    {OnboardingStep::hotkey, "onboarding-hotkey"},
    {OnboardingStep::model, "onboarding-model"},
};

// The key page on GNOME, where the desktop's shortcut is offered.
void writeGnomeKeyPage(ScreenshotStudio& studio) {
  const WindowContext& context = studio.context();
  DesktopKeyBinding gnome{DesktopTrigger::Binder::gnomeShortcut, [] { return QString(); },
                          [](const QString&, QString&) { return false; }};
  OnboardingView view({context.preferences,
                       context.models,
                       std::make_shared<QuietMicrophone>(),
                       [] { return false; },
                       {},
                       nullptr,
                       {},
                       std::move(gnome)},
                      OnboardingStep::hotkey, [] {});
  view.setAnimated(false);
  view.show();
  QCoreApplication::processEvents();
  studio.save(view, QStringLiteral("onboarding-hotkey-gnome"), QSize(800, 600));
}

}  // namespace

void writeOnboardingScreenshots(ScreenshotStudio& studio) {
  const WindowContext& context = studio.context();
  OnboardingView view({context.preferences,
                       context.models,
                       std::make_shared<QuietMicrophone>(),
                       [] { return false; },
                       {},
                       nullptr,
                       {},
                       {}},
                      OnboardingStep::welcome, [] {});
  view.setAnimated(false);
  // A fixed speed instead of the probe's, so the model cards show their estimates and the
  // picture is the same on every machine: that of a 2-core AVX-512 laptop.
  view.modelChoice().setEngineSpeed({2.8e11, 4e11, 1.4e12});
  view.show();
  for (const Page& page : kPages) {
    view.setStep(page.step);
    QCoreApplication::processEvents();  // pages ask their services once they are drawn
    studio.save(view, QString::fromLatin1(page.name), QSize(800, 600));
  }
  writeGnomeKeyPage(studio);
}

}  // namespace murmelo
