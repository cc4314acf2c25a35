#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QWidget;

namespace murmelo {

class LayerShellSurface;

// Shows the overlay panel as a layer-shell surface, where Qt runs on a Wayland compositor
// that offers one: above every window, never focused, placed by the position preference
// (a Wayland window cannot place itself). The panel widget stays off screen and is drawn
// into the surface at the animation's pace.
class LayerShellOverlayHost {
 public:
  // Nothing where Qt does not run on Wayland or the compositor has no layer shell; the
  // panel is then shown as a window of its own.
  static std::unique_ptr<LayerShellOverlayHost> createIfAvailable();
  ~LayerShellOverlayHost();

  // Shows `panel` (already shown itself, off screen) with `glowMargin` of room around its look.
  void show(QWidget& panel, const QString& position, int glowMargin);
  void hide();
  // The compositor has put the surface on an output.
  bool isOnScreen() const;

 private:
  explicit LayerShellOverlayHost(std::unique_ptr<LayerShellSurface> surface);
  void renderFrame();

  std::unique_ptr<LayerShellSurface> surface_;
  QPointer<QWidget> panel_;
  QTimer frames_;
};

}  // namespace murmelo
