#pragma once

#include "app/WindowContext.h"
#include "platform/overlay/WindowActivation.h"
#include "tray/views/TrayWindows.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace murmelo {

class AuthService;
class DictationController;
class LayerShellOverlayHost;
class Preferences;
class RecordingOverlayView;

// Owns every window of the program: the recording overlay panel and the sign-in, walkthrough,
// settings and history windows. Each is made on first use, through its view's factory, and
// afterwards only shown and hidden. The overlay follows the dictation controller: a change of
// its state, overlay visibility or message schedules one sync at the next turn of the event
// loop, so changes made together are shown together. Main thread only.
class WindowController : public QObject {
  Q_OBJECT
 public:
  struct WindowDesign {
    const char* title;
    QSize size;
  };
  static constexpr WindowDesign kSignIn{"Sign in to Murmelo", {440, 500}};
  static constexpr WindowDesign kOnboarding{"Welcome to Murmelo", {800, 600}};
  static constexpr WindowDesign kSettings{"Murmelo Settings", {800, 560}};
  static constexpr WindowDesign kHistory{"Murmelo History", {960, 640}};
  static constexpr QSize kOverlaySize{180, 42};

  WindowController(DictationController& dictation, AuthService& auth, Preferences& preferences,
                   const WindowContext& context, QObject* parent = nullptr);
  ~WindowController() override;

  // Brought forward on behalf of `activation`, the user's action that asked for it.
  void showSignIn(const UserActivation& activation = {});
  void showOnboarding();
  void showHistory();
  // Selects `tab` first when one is given; otherwise the last selected tab stays.
  void showSettings(std::optional<QString> tab = std::nullopt);
  // Places the overlay and shows it without taking the focus from the front application.
  void showOverlay();
  void syncOverlay();
  // Debug aid: the next overlay state, shown.
  void cycleOverlayState();
  // The walkthrough's finish: remembered, and its window closed.
  void finishOnboarding();
  void closeSignIn();

  // The tray's way to open these windows; it must not outlive this controller.
  TrayWindows trayWindows();

  // The services the windows' views use.
  const WindowContext& context() const { return context_; }

  // The windows made so far (nullptr until first shown), for the start-up code and tests.
  QWidget* signInWindow() const { return signIn_.get(); }
  QWidget* onboardingWindow() const { return onboarding_.get(); }
  QWidget* settingsWindow() const { return settings_.get(); }
  QWidget* historyWindow() const { return history_.get(); }
  RecordingOverlayView* overlayPanel() const { return overlay_.get(); }
  // Where the panel is shown through a layer-shell surface (Wayland), that surface's host.
  const LayerShellOverlayHost* layerShellOverlay() const { return layerHost_.get(); }

  // The overlay look's frame, in screen coordinates with y growing downwards, inside the visible
  // area `visibleFrame` of the screen, for a value of the overlay position preference.
  static QRect overlayFrame(const QRect& visibleFrame, const QString& position);

 signals:
  // The overlay was brought in line with the dictation controller.
  void overlaySynced();

 private:
  using ViewFactory = std::function<std::unique_ptr<QWidget>(const WindowContext&)>;

  QWidget& ensureWindow(std::unique_ptr<QWidget>& window, const WindowDesign& design,
                        const ViewFactory& makeView);
  void present(QWidget& window, const UserActivation& activation = {});
  void scheduleSync();
  void positionOverlay();
  void rebuildOverlay();

  DictationController& dictation_;
  AuthService& auth_;
  Preferences& preferences_;
  WindowContext context_;
  std::unique_ptr<QWidget> signIn_;
  std::unique_ptr<QWidget> onboarding_;
  std::unique_ptr<QWidget> settings_;
  std::unique_ptr<QWidget> history_;
  std::unique_ptr<RecordingOverlayView> overlay_;
  int overlayMargin_ = 0;  // room around the look for its glow
  // On a Wayland compositor with a layer shell the panel is shown through this, off screen
  // itself.
  std::unique_ptr<LayerShellOverlayHost> layerHost_;
  bool syncScheduled_ = false;
};

}  // namespace murmelo
