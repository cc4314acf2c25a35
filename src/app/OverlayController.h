#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

namespace murmelo {

class DictationController;
class LayerShellOverlayHost;
class Preferences;
class RecordingOverlayView;

// The recording overlay's window: made on first need, placed at the preferred position (or
// handed to the layer shell on Wayland), shown and hidden with the dictation, and rebuilt
// from its state, message, style and live line. Never takes the focus.
class OverlayController : public QObject {
  Q_OBJECT
 public:
  static constexpr QSize kOverlaySize{180, 42};

  OverlayController(DictationController& dictation, Preferences& preferences,
                    QObject* parent = nullptr);
  ~OverlayController() override;

  // Places the overlay and shows it without taking the focus from the front application.
  void showOverlay();
  // Shows or hides the overlay as the dictation says, and draws its state.
  void syncOverlay();
  // Debug aid: the next overlay state, shown.
  void cycleOverlayState();

  // The panel (nullptr until first shown), for tests.
  RecordingOverlayView* overlayPanel() const { return overlay_.get(); }
  // Where the panel is shown through a layer-shell surface (Wayland), that surface's host.
  const LayerShellOverlayHost* layerShellOverlay() const { return layerHost_.get(); }

  // The overlay look's frame, in screen coordinates with y growing downwards, inside the
  // visible area `visibleFrame` of the screen, for a value of the overlay position preference.
  static QRect overlayFrame(const QRect& visibleFrame, const QString& position);

 signals:
  // The overlay was brought in line with the dictation controller.
  void overlaySynced();

 private:
  void makeOverlay();
  void scheduleSync();
  void positionOverlay();
  void rebuildOverlay();

  DictationController& dictation_;
  Preferences& preferences_;
  std::unique_ptr<RecordingOverlayView> overlay_;
  int overlayMargin_ = 0;  // room around the look for its glow
  // On a Wayland compositor with a layer shell the panel is shown through this, off screen
  // itself.
  std::unique_ptr<LayerShellOverlayHost> layerHost_;
  bool syncScheduled_ = false;
};

}  // namespace murmelo
