/*
 * Keeps the recording overlay in step with the dictation controller. State, visibility and error
 * changes are merged by scheduleSync into one queued syncOverlay, which shows or hides the panel
 * and rebuilds it from the controller's current values; live-line changes go straight to an
 * existing panel. The panel is made on first show, with a glow margin only where translucency
 * works. It is then either placed on the primary screen's available area through overlayFrame or
 * shown by a layer-shell host.
 */
#include "app/OverlayController.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationController.h"
#include "overlay/KeycapSymbol.h"
#include "overlay/OverlayStyle.h"
#include "overlay/views/CompactChrome.h"
#include "overlay/views/RecordingOverlayView.h"
#include "platform/overlay/LayerShellOverlayHost.h"
#include "platform/overlay/OverlayWindow.h"
#include "ui/AnimationTick.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace murmelo {
namespace {

// Distances of the overlay from the visible area's edges.
constexpr int kOverlayEdgeGap = 80;
// Used only for the Bottom-right position, as the gap from the right edge.
constexpr int kOverlayRightGap = 24;

}  // namespace

OverlayController::OverlayController(DictationController& dictation, Preferences& preferences,
                                     QObject* parent)
    : QObject(parent), dictation_(dictation), preferences_(preferences) {
  // These three signals only schedule a sync, so several in a row cost one rebuild.
  connect(&dictation_, &DictationController::stateChanged, this, &OverlayController::scheduleSync);
  connect(&dictation_, &DictationController::overlayVisibleChanged, this,
          &OverlayController::scheduleSync);
  connect(&dictation_, &DictationController::errorMessageChanged, this,
          &OverlayController::scheduleSync);
  // The words change every half second while the key is held: drawn at once, without
  // rebuilding the look.
  connect(&dictation_, &DictationController::liveLineChanged, this, [this] {
    // Before the first show there is no panel and the line is dropped; rebuildOverlay copies the
    // current line in once the panel exists.
    if (overlay_) overlay_->setLiveLine(dictation_.liveLine());
  });
}

OverlayController::~OverlayController() = default;

QRect OverlayController::overlayFrame(const QRect& visibleFrame, const QString& position) {
  const int w = kOverlaySize.width();
  const int h = kOverlaySize.height();
  // Example: visibleFrame (0,0,1920,1040) and the 180×42 look give middleX = (1920-180)/2 = 870
  // and bottomY = 1040-80-42 = 918; Top-center gives y = 80; Bottom-right gives x = 1920-24-180 =
  // 1716.
  const int middleX = visibleFrame.left() + (visibleFrame.width() - w) / 2;
  const int bottomY = visibleFrame.top() + visibleFrame.height() - kOverlayEdgeGap - h;
  if (position == QStringLiteral("Top-center")) {
    return {middleX, visibleFrame.top() + kOverlayEdgeGap, w, h};
  }
  if (position == QStringLiteral("Bottom-right")) {
    return {visibleFrame.left() + visibleFrame.width() - kOverlayRightGap - w, bottomY, w, h};
  }
  // Any other value, an empty one included, gives bottom-center.
  return {middleX, bottomY, w, h};
}

void OverlayController::positionOverlay() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen or a panel the geometry is left as it is.
  if (!screen || !overlay_) return;
  const QString position = preferences_.string(QString::fromLatin1(keys::overlayPosition));
  const int m = overlayMargin_;
  // Grows the frame by the margin on every side, so the look itself lands exactly on overlayFrame
  // and the glow spills around it.
  overlay_->setGeometry(overlayFrame(screen->availableGeometry(), position).adjusted(-m, -m, m, m));
}

void OverlayController::makeOverlay() {
  // Empty inputs only; rebuildOverlay at the end fills in the real state.
  overlay_ = std::make_unique<RecordingOverlayView>(RecordingOverlayView::Inputs{});
  // Where translucent windows are drawn, the panel reaches past the look so its glow shows;
  // elsewhere it is the look alone, cut to its shape.
  overlayMargin_ = overlayCanBeTranslucent() ? RecordingOverlayView::kGlowMargin : 0;
  overlay_->resize(kOverlaySize.grownBy(
      QMargins(overlayMargin_, overlayMargin_, overlayMargin_, overlayMargin_)));
  overlay_->setWindowTitle(QStringLiteral("Murmelo"));
  prepareOverlayWindow(*overlay_, CompactChrome::kCornerRadius);
  layerHost_ = LayerShellOverlayHost::createIfAvailable();
  // The widget is never mapped itself; the layer-shell host presents it instead.
  if (layerHost_) overlay_->setAttribute(Qt::WA_DontShowOnScreen);
  rebuildOverlay();
}

void OverlayController::showOverlay() {
  if (!overlay_) makeOverlay();
  // On the layer-shell path the host places the panel from the position preference and margin, so
  // positionOverlay and raise are skipped.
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

void OverlayController::rebuildOverlay() {
  RecordingOverlayView::Inputs inputs;
  inputs.state = dictation_.state();
  inputs.errorMessage = dictation_.errorMessage();
  // The view may ask for the level at any time; the QPointer makes it read 0 once the controller
  // is gone.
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

void OverlayController::syncOverlay() {
  if (dictation_.isOverlayVisible()) {
    showOverlay();
  } else if (overlay_) {
    if (layerHost_) layerHost_->hide();
    overlay_->hide();
  }
  // Rebuilt even while hidden, so the next show draws current values; on a first show the panel is
  // rebuilt twice.
  if (overlay_) rebuildOverlay();
  emit overlaySynced();
}

void OverlayController::scheduleSync() {
  // Runs after the code that made the change has finished, so a message, a state and the
  // visibility set together are shown by one sync.
  if (syncScheduled_) return;
  syncScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before syncing, so a change made during syncOverlay schedules a fresh sync.
        syncScheduled_ = false;
        syncOverlay();
      },
      Qt::QueuedConnection);
}

void OverlayController::cycleOverlayState() {
  // The overlay is shown at once, not left to the queued sync.
  dictation_.setState(nextOverlayState(dictation_.state()));
  dictation_.setOverlayVisible(true);
  showOverlay();
}

}  // namespace murmelo
