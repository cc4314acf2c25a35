/*
 * Shows an off-screen Qt panel on a layer-shell surface. show renders the panel into a QImage,
 * places it by the position preference and starts a timer that fires every 33 ms. Each tick
 * renders the panel again and passes the picture to setFrame. hide stops the timer before it drops
 * the surface.
 */
#include "platform/overlay/LayerShellOverlayHost.h"

#include "core/Log.h"
#include "platform/layershell/LayerShellSurface.h"

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

namespace murmelo {
namespace {

constexpr int kFrameIntervalMs = 33;  // the overlay's animations look smooth at 30 a second

// The image is filled transparent first, so anything the panel leaves unpainted stays see-through.
// DrawChildren without DrawWindowBackground leaves the panel's own background undrawn.
QImage renderPanel(QWidget& panel) {
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

}  // namespace

std::unique_ptr<LayerShellOverlayHost> LayerShellOverlayHost::createIfAvailable() {
  // Under any other Qt platform, xcb included, this returns null without trying to connect.
  if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
  QString whyNot;
  auto surface = LayerShellSurface::create(&whyNot);
  if (!surface) {
    log("Overlay shown as a window", whyNot + ", so the compositor places it");
    return nullptr;
  }
  return std::unique_ptr<LayerShellOverlayHost>(new LayerShellOverlayHost(std::move(surface)));
}

LayerShellOverlayHost::LayerShellOverlayHost(std::unique_ptr<LayerShellSurface> surface)
    : surface_(std::move(surface)) {
  frames_.setInterval(kFrameIntervalMs);
  QObject::connect(&frames_, &QTimer::timeout, [this] { renderFrame(); });
}

LayerShellOverlayHost::~LayerShellOverlayHost() = default;

void LayerShellOverlayHost::show(QWidget& panel, const QString& position, int glowMargin) {
  panel_ = &panel;
  surface_->show(renderPanel(panel), layerPlacementFor(position, glowMargin));
  frames_.start();
}

void LayerShellOverlayHost::hide() {
  frames_.stop();
  surface_->hide();
}

bool LayerShellOverlayHost::isOnScreen() const {
  return surface_->isOnOutput();
}

// panel_ is a QPointer, so it reads null once the widget is deleted. The overlay then hides
// instead of drawing a dead widget.
void LayerShellOverlayHost::renderFrame() {
  if (!panel_) {
    hide();
    return;
  }
  surface_->setFrame(renderPanel(*panel_));
}

}  // namespace murmelo
