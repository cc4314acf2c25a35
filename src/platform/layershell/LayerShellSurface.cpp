/*
 * Draws pictures onto a wlr layer-shell overlay surface over its own Wayland connection. create
 * connects and binds the compositor, shared memory, outputs and the layer shell in one round trip,
 * then hands the connection's fd to a QSocketNotifier so that dispatch runs the listeners from the
 * Qt event loop. show builds a fresh surface and commits it with no buffer. onConfigure acks the
 * compositor's answer, marks the surface configured and presents the frame waiting in pending_.
 * After that, setFrame presents at once into one of two shared-memory buffers; each stays busy
 * until the compositor releases it.
 */
#include "platform/layershell/LayerShellSurface.h"

// The generated C header names a parameter `namespace`, a keyword in C++.
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <QPainter>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace murmelo {

// One shared-memory picture the compositor reads; busy from attach until it releases it.
struct LayerShellSurface::Buffer {
  // Size is width × height × 4 bytes; for example 400×120 gives a stride of 1600 and 192000 bytes.
  // The pixels live in an anonymous memfd that is mapped here for painting, and the same fd is
  // handed to the compositor as a pool. If any step fails, `buffer` stays null, and freeBuffer
  // never returns a Buffer in that state.
  Buffer(wl_shm* shm, QSize size) : size(size) {
    const int stride = size.width() * 4;
    bytes = size_t(stride) * size_t(size.height());
    const int fd = ::memfd_create("murmelo-overlay", MFD_CLOEXEC);
    if (fd < 0) return;
    if (::ftruncate(fd, off_t(bytes)) == 0) {
      void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) {
        pixels = static_cast<uchar*>(mapped);
        // The pool is only needed to cut out the one buffer; under the Wayland protocol the buffer
        // stays usable after the pool is destroyed.
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
        buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                           WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        // One static listener serves every buffer, and the data pointer picks the buffer. The
        // compositor's release clears `busy`, so freeBuffer may reuse it.
        static const wl_buffer_listener listener{
            [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};
        wl_buffer_add_listener(buffer, &listener, this);
      }
    }
    ::close(fd);
  }
  ~Buffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) ::munmap(pixels, bytes);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // ARGB8888 is QImage's premultiplied ARGB32 on a little-endian machine.
  QImage image() {
    return QImage(pixels, size.width(), size.height(), QImage::Format_ARGB32_Premultiplied);
  }

  QSize size;
  size_t bytes = 0;
  uchar* pixels = nullptr;
  wl_buffer* buffer = nullptr;
  bool busy = false;
};

namespace {

constexpr uint32_t kLayerShellVersion = 4;
constexpr uint32_t kOverlayLayer = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;

// The enter handler sets the bool passed as data, and the leave handler clears it; show passes
// &onOutput_.
const wl_surface_listener kSurfaceListener{
    [](void* data, wl_surface*, wl_output*) { *static_cast<bool*>(data) = true; },
    [](void* data, wl_surface*, wl_output*) { *static_cast<bool*>(data) = false; }};

}  // namespace

// The constructor is private, so every instance comes through here. If connect fails, the
// unique_ptr destroys the partial object, and its destructor disconnects whatever was connected.
std::unique_ptr<LayerShellSurface> LayerShellSurface::create(QString* whyNot) {
  std::unique_ptr<LayerShellSurface> surface(new LayerShellSurface);
  if (!surface->connect(whyNot)) return nullptr;
  return surface;
}

bool LayerShellSurface::connect(QString* whyNot) {
  auto fail = [whyNot](const char* reason) {
    if (whyNot) *whyNot = QString::fromLatin1(reason);
    return false;
  };
  display_ = wl_display_connect(nullptr);
  if (!display_) return fail("no Wayland compositor");
  static const wl_registry_listener registryListener{&LayerShellSurface::onGlobal,
                                                     [](void*, wl_registry*, uint32_t) {}};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // Blocks until the compositor has announced its globals, so onGlobal has seen them all before
  // the checks below.
  wl_display_roundtrip(display_);
  if (!compositor_ || !shm_) return fail("the compositor offers no surfaces");
  if (!layerShell_) return fail("the compositor offers no layer shell");
  // When the fd has data to read, dispatch reads it and runs the listeners.
  notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
  return true;
}

// The notifier goes first so no dispatch runs mid-teardown. The surfaces are destroyed before the
// buffers they may still hold.
LayerShellSurface::~LayerShellSurface() {
  notifier_.reset();
  hide();
  for (auto& buffer : buffers_) buffer.reset();
  if (display_) wl_display_disconnect(display_);  // frees the globals' proxies with it
}

void LayerShellSurface::onGlobal(void* self, wl_registry* registry, uint32_t name,
                                 const char* interface, uint32_t version) {
  auto* s = static_cast<LayerShellSurface*>(self);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    s->compositor_ = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    s->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // Bound only so the compositor can say, by wl_surface.enter, that the surface is on one.
    wl_registry_bind(registry, name, &wl_output_interface, 1);
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    s->layerShell_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
        registry, name, &zwlr_layer_shell_v1_interface, std::min(version, kLayerShellVersion)));
  }
}

// Each call starts over with a new surface, because hide runs first. The frame waits in pending_
// until the first configure arrives.
void LayerShellSurface::show(const QImage& frame, const LayerPlacement& placement) {
  hide();
  pending_ = frame;
  surface_ = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(surface_, &kSurfaceListener, &onOutput_);
  // An empty input region: clicks reach the window below.
  wl_region* region = wl_compositor_create_region(compositor_);
  wl_surface_set_input_region(surface_, region);
  wl_region_destroy(region);

  // A null output lets the compositor choose the output.
  layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(layerShell_, surface_, nullptr,
                                                        kOverlayLayer, "murmelo-overlay");
  static const zwlr_layer_surface_v1_listener listener{&LayerShellSurface::onConfigure,
                                                       &LayerShellSurface::onClosed};
  zwlr_layer_surface_v1_add_listener(layerSurface_, &listener, this);
  zwlr_layer_surface_v1_set_size(layerSurface_, uint32_t(frame.width()), uint32_t(frame.height()));
  zwlr_layer_surface_v1_set_anchor(layerSurface_, placement.anchor);
  // The protocol's order is top, right, bottom, left; the left margin is always 0.
  zwlr_layer_surface_v1_set_margin(layerSurface_, placement.marginTop, placement.marginRight,
                                   placement.marginBottom, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, -1);  // over panels, not beside
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layerSurface_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(surface_);  // no buffer yet: asks for the first configure
  flush();
}

// Before the first configure only pending_ changes, so onConfigure presents the latest frame.
void LayerShellSurface::setFrame(const QImage& frame) {
  pending_ = frame;
  if (configured_) present();
}

// Clears configured_ so that setFrame does not present until the next show is configured. The
// flush sends the destroy requests now rather than at the next dispatch.
void LayerShellSurface::hide() {
  if (layerSurface_) zwlr_layer_surface_v1_destroy(layerSurface_);
  if (surface_) wl_surface_destroy(surface_);
  layerSurface_ = nullptr;
  surface_ = nullptr;
  configured_ = false;
  onOutput_ = false;
  flush();
}

// The suggested width and height are ignored, since show fixed the size from the frame. A repeated
// configure presents again only if a frame is pending.
void LayerShellSurface::onConfigure(void* self, zwlr_layer_surface_v1* layerSurface,
                                    uint32_t serial, uint32_t, uint32_t) {
  auto* s = static_cast<LayerShellSurface*>(self);
  zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
  s->configured_ = true;
  s->present();
}

void LayerShellSurface::onClosed(void* self, zwlr_layer_surface_v1*) {
  static_cast<LayerShellSurface*>(self)->hide();
}

// Walks both slots. A slot whose size differs from pending_ and is not busy is dropped and remade
// at the new size; a busy one is kept because the compositor still reads it. For example, after a
// resize with slot 0 busy, slot 1 is remade and returned.
LayerShellSurface::Buffer* LayerShellSurface::freeBuffer() {
  for (auto& buffer : buffers_) {
    if (buffer && buffer->size != pending_.size() && !buffer->busy) buffer.reset();
    if (!buffer) buffer = std::make_unique<Buffer>(shm_, pending_.size());
    if (buffer->buffer && !buffer->busy) return buffer.get();
  }
  return nullptr;
}

// pending_ is cleared once painted, so each frame is sent once. The target is filled transparent
// first because the buffer still holds an older frame.
void LayerShellSurface::present() {
  if (!surface_ || pending_.isNull()) return;
  Buffer* buffer = freeBuffer();
  if (!buffer) return;  // both with the compositor: the frame waits for the next call
  QImage target = buffer->image();
  target.fill(Qt::transparent);
  QPainter(&target).drawImage(0, 0, pending_);
  pending_ = {};
  buffer->busy = true;
  wl_surface_attach(surface_, buffer->buffer, 0, 0);
  wl_surface_damage(surface_, 0, 0, target.width(), target.height());
  wl_surface_commit(surface_);
  flush();
}

// The flush afterwards sends the requests the listeners just made, such as acks and commits.
void LayerShellSurface::dispatch() {
  if (wl_display_dispatch(display_) < 0) {
    notifier_->setEnabled(false);  // the compositor went away
    return;
  }
  flush();
}

// libwayland queues requests on the client side until they are flushed.
void LayerShellSurface::flush() {
  if (display_) wl_display_flush(display_);
}

}  // namespace murmelo
