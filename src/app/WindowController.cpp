#include "app/WindowController.h"

#include "app/WindowFactories.h"
#include "dictation/DictationController.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "ui/AnimationTick.h"
#include "ui/Palette.h"
#include "overlay/KeycapSymbol.h"
#include "overlay/OverlayStyle.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/RecordingOverlayView.h"
#include "platform/overlay/LayerShellOverlayHost.h"
#include "platform/overlay/OverlayWindow.h"
#include "settings/SettingsNavigator.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace murmelo {
namespace {

// Distances of the overlay from the visible area's edges.
constexpr int kOverlayEdgeGap = 80;
constexpr int kOverlayRightGap = 24;

// A window of the ordinary kind: titled, closable, resizable, black, never smaller than its
// designed size, hidden (not destroyed) when closed.
std::unique_ptr<QWidget> makeWindow(const WindowController::WindowDesign& design,
                                    std::unique_ptr<QWidget> content) {
  auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
  window->setWindowTitle(QString::fromUtf8(design.title));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, Palette::black());
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  content->setMinimumSize(design.size);
  layout->addWidget(content.release());
  window->resize(design.size);
  return window;
}

void centreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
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
      dictation_(dictation),
      auth_(auth),
      preferences_(preferences),
      context_(context) {
  connect(&dictation_, &DictationController::stateChanged, this, &WindowController::scheduleSync);
  connect(&dictation_, &DictationController::overlayVisibleChanged, this,
          &WindowController::scheduleSync);
  connect(&dictation_, &DictationController::errorMessageChanged, this,
          &WindowController::scheduleSync);
  // The words change every half second while the key is held: drawn at once, without
  // rebuilding the look.
  connect(&dictation_, &DictationController::liveLineChanged, this, [this] {
    if (overlay_) overlay_->setLiveLine(dictation_.liveLine());
  });
}

WindowController::~WindowController() = default;

QWidget& WindowController::ensureWindow(std::unique_ptr<QWidget>& window,
                                        const WindowDesign& design, const ViewFactory& makeView) {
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
  if (tab) context_.settingsNav.setSelectedTabID(*tab);
  present(ensureWindow(settings_, kSettings, makeSettingsView));
}

void WindowController::finishOnboarding() {
  preferences_.set(QString::fromLatin1(keys::onboardingHasSeen), true);
  if (onboarding_) onboarding_->close();
}

void WindowController::closeSignIn() {
  if (signIn_) signIn_->close();
}

QRect WindowController::overlayFrame(const QRect& visibleFrame, const QString& position) {
  const int w = kOverlaySize.width();
  const int h = kOverlaySize.height();
  const int middleX = visibleFrame.left() + (visibleFrame.width() - w) / 2;
  const int bottomY = visibleFrame.top() + visibleFrame.height() - kOverlayEdgeGap - h;
  if (position == QStringLiteral("Top-center")) {
    return {middleX, visibleFrame.top() + kOverlayEdgeGap, w, h};
  }
  if (position == QStringLiteral("Bottom-right")) {
    return {visibleFrame.left() + visibleFrame.width() - kOverlayRightGap - w, bottomY, w, h};
  }
  return {middleX, bottomY, w, h};
}

void WindowController::positionOverlay() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !overlay_) return;
  const QString position = preferences_.string(QString::fromLatin1(keys::overlayPosition));
  const int m = overlayMargin_;
  overlay_->setGeometry(overlayFrame(screen->availableGeometry(), position).adjusted(-m, -m, m, m));
}

TrayWindows WindowController::trayWindows() {
  return TrayWindows{
      [this](std::optional<QString> tab) { showSettings(std::move(tab)); },
      [this] { showHistory(); },
      [this] { showOnboarding(); },
      [this] { showOverlay(); },
      [this] { cycleOverlayState(); },
  };
}

void WindowController::showOverlay() {
  if (!overlay_) {
    overlay_ = std::make_unique<RecordingOverlayView>(RecordingOverlayView::Inputs{});
    // Where translucent windows are drawn, the panel reaches past the look so its glow shows;
    // elsewhere it is the look alone, cut to its shape.
    overlayMargin_ = overlayCanBeTranslucent() ? RecordingOverlayView::kGlowMargin : 0;
    overlay_->resize(kOverlaySize.grownBy(
        QMargins(overlayMargin_, overlayMargin_, overlayMargin_, overlayMargin_)));
    overlay_->setWindowTitle(QStringLiteral("Murmelo"));
    prepareOverlayWindow(*overlay_, CompactChrome::kCornerRadius);
    layerHost_ = LayerShellOverlayHost::createIfAvailable();
    if (layerHost_) overlay_->setAttribute(Qt::WA_DontShowOnScreen);
    rebuildOverlay();
  }
  if (layerHost_) {
    overlay_->show();
    layerHost_->show(*overlay_, preferences_.string(QString::fromLatin1(keys::overlayPosition)),
                     overlayMargin_);
    return;
  }
  positionOverlay();
  overlay_->show();
  overlay_->raise();
}

void WindowController::rebuildOverlay() {
  RecordingOverlayView::Inputs inputs;
  inputs.state = dictation_.state();
  inputs.errorMessage = dictation_.errorMessage();
  inputs.levelProvider = [dictation = QPointer<DictationController>(&dictation_)] {
    return dictation ? dictation->currentLevel() : 0.0f;
  };
  inputs.style =
      overlayStyleOrPill(preferences_.stringValue(QString::fromLatin1(keys::overlayStyle)));
  inputs.reduceMotion = AnimationTick::forApplication().reducesMotion();
  inputs.keycapSymbol =
      keycapSymbol(preferences_.stringValue(QString::fromLatin1(keys::hotkeyKeyID)));
  inputs.liveLine = dictation_.liveLine();
  overlay_->rebuild(std::move(inputs));
}

void WindowController::syncOverlay() {
  if (dictation_.isOverlayVisible()) {
    showOverlay();
  } else if (overlay_) {
    if (layerHost_) layerHost_->hide();
    overlay_->hide();
  }
  if (overlay_) rebuildOverlay();
  emit overlaySynced();
}

void WindowController::scheduleSync() {
  // Runs after the code that made the change has finished, so a message, a state and the
  // visibility set together are shown by one sync.
  if (syncScheduled_) return;
  syncScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        syncScheduled_ = false;
        syncOverlay();
      },
      Qt::QueuedConnection);
}

void WindowController::cycleOverlayState() {
  dictation_.setState(nextOverlayState(dictation_.state()));
  dictation_.setOverlayVisible(true);
  showOverlay();
}

}  // namespace murmelo
