#pragma once

#include "platform/layershell/LayerPlacement.h"

#include <QImage>
#include <QString>
#include <array>
#include <memory>

class QSocketNotifier;
struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace murmelo {

// A surface on the compositor's overlay layer, above every window: it never takes the
// keyboard focus and lets pointer clicks through to what lies below. It has its own
// connection to the compositor, dispatched from the Qt event loop, and shows pictures
// painted elsewhere (a widget rendered into a QImage).
class LayerShellSurface {
 public:
  // Connects to the session's compositor. Nothing, with the reason in `whyNot`, when the
  // session is not Wayland or its compositor offers no layer shell (GNOME's does not).
  static std::unique_ptr<LayerShellSurface> create(QString* whyNot = nullptr);
  ~LayerShellSurface();
  LayerShellSurface(const LayerShellSurface&) = delete;
  LayerShellSurface& operator=(const LayerShellSurface&) = delete;

  // Maps the surface at `placement` showing `frame`; its size is the frame's, in logical
  // pixels. The compositor shows it after its first configure, a round trip later.
  void show(const QImage& frame, const LayerPlacement& placement);
  // Replaces the picture while shown. A frame coming while both buffers are still being
  // read by the compositor replaces the one waiting, so a slow compositor never queues.
  void setFrame(const QImage& frame);
  void hide();

  bool isShown() const { return layerSurface_ != nullptr; }
  // The compositor has put the surface on an output: it is on screen.
  bool isOnOutput() const { return onOutput_; }

 private:
  struct Buffer;

  LayerShellSurface() = default;
  bool connect(QString* whyNot);
  void dispatch();
  void flush();
  void present();
  Buffer* freeBuffer();

  static void onGlobal(void* self, wl_registry*, uint32_t name, const char* interface,
                       uint32_t version);
  static void onConfigure(void* self, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w,
                          uint32_t h);
  static void onClosed(void* self, zwlr_layer_surface_v1*);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layerSurface_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::array<std::unique_ptr<Buffer>, 2> buffers_;
  QImage pending_;
  bool configured_ = false;
  bool onOutput_ = false;
};

}  // namespace murmelo
