/*
 * Opens the program's ordinary windows and owns the overlay controller. ensureWindow builds each
 * window once from its design and view factory and centres it only then, so later shows keep its
 * place. Closing hides a window rather than destroying it, so a reopened window keeps its view.
 * trayWindows hands the tray callbacks that capture this controller.
 */
#include "app/WindowController.h"

#include "app/WindowFactories.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "ui/Palette.h"
#include "settings/SettingsNavigator.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace murmelo {
namespace {

// A window of the ordinary kind: titled, closable, resizable, black, never smaller than its
// designed size, hidden (not destroyed) when closed.
std::unique_ptr<QWidget> makeWindow(const WindowController::WindowDesign& design,
                                    std::unique_ptr<QWidget> content) {
  auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
  window->setWindowTitle(QString::fromUtf8(design.title));
  // Close only hides; the window stays owned by its unique_ptr.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, Palette::black());
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // The minimum is set on the content, so the window cannot shrink below the designed size.
  content->setMinimumSize(design.size);
  // The layout puts the content under the window, which owns it from here.
  layout->addWidget(content.release());
  window->resize(design.size);
  return window;
}

void centreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the window stays where Qt put it.
  if (!screen) return;
  QRect frame(QPoint(0, 0), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace

WindowController::WindowController(DictationController& dictation, AuthService& auth,
                                   Preferences& preferences, const WindowContext& context,
                                   QObject* parent)
    : QObject(parent),
      auth_(auth),
      preferences_(preferences),
      context_(context),
      overlay_(dictation, preferences) {}

WindowController::~WindowController() = default;

QWidget& WindowController::ensureWindow(std::unique_ptr<QWidget>& window,
                                        const WindowDesign& design, const ViewFactory& makeView) {
  // Built and centred only on the first request; later calls return the same window.
  if (!window) {
    window = makeWindow(design, makeView(context_));
    centreOnScreen(*window);
  }
  return *window;
}

void WindowController::present(QWidget& window, const UserActivation& activation) {
  bringForward(window, activation);
}

void WindowController::showSignIn(const UserActivation& activation) {
  present(ensureWindow(signIn_, kSignIn, makeSignInView), activation);
}

void WindowController::showOnboarding() {
  present(ensureWindow(onboarding_, kOnboarding, makeOnboardingView));
}

void WindowController::showHistory() {
  present(ensureWindow(history_, kHistory, makeHistoryView));
}

void WindowController::showSettings(std::optional<QString> tab) {
  // The tab is chosen before showing, whether the window is new or reused.
  if (tab) context_.settingsNav.setSelectedTabID(*tab);
  present(ensureWindow(settings_, kSettings, makeSettingsView));
}

void WindowController::finishOnboarding() {
  // The flag is saved even if the walkthrough window was never opened.
  preferences_.set(QString::fromLatin1(keys::onboardingHasSeen), true);
  if (onboarding_) onboarding_->close();
}

void WindowController::closeSignIn() {
  if (signIn_) signIn_->close();
}

TrayWindows WindowController::trayWindows() {
  // Each callback captures this, so none may be called after the controller is destroyed.
  return TrayWindows{
      [this](std::optional<QString> tab) { showSettings(std::move(tab)); },
      [this] { showHistory(); },
      [this] { showOnboarding(); },
      [this] { overlay_.showOverlay(); },
      [this] { overlay_.cycleOverlayState(); },
  };
}

}  // namespace murmelo
