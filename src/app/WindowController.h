#pragma once

#include "app/OverlayController.h"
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
class Preferences;

// Owns every window of the program: the sign-in, walkthrough, settings and history windows,
// each made on first use through its view's factory and afterwards only shown and hidden, and
// the recording overlay through its own controller. Main thread only.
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

  WindowController(DictationController& dictation, AuthService& auth, Preferences& preferences,
                   const WindowContext& context, QObject* parent = nullptr);
  ~WindowController() override;

  // Brought forward on behalf of `activation`, the user's action that asked for it.
  void showSignIn(const UserActivation& activation = {});
  void showOnboarding();
  void showHistory();
  // Selects `tab` first when one is given; otherwise the last selected tab stays.
  void showSettings(std::optional<QString> tab = std::nullopt);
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
  // The recording overlay's window.
  OverlayController& overlay() { return overlay_; }

 private:
  using ViewFactory = std::function<std::unique_ptr<QWidget>(const WindowContext&)>;

  QWidget& ensureWindow(std::unique_ptr<QWidget>& window, const WindowDesign& design,
                        const ViewFactory& makeView);
  void present(QWidget& window, const UserActivation& activation = {});

  AuthService& auth_;
  Preferences& preferences_;
  WindowContext context_;
  std::unique_ptr<QWidget> signIn_;
  std::unique_ptr<QWidget> onboarding_;
  std::unique_ptr<QWidget> settings_;
  std::unique_ptr<QWidget> history_;
  OverlayController overlay_;
};

}  // namespace murmelo
