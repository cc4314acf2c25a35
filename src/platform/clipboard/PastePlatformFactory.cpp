#include "platform/clipboard/PastePlatform.h"
#include "platform/clipboard/WaylandPastePlatform.h"
#include "platform/clipboard/X11PastePlatform.h"

namespace murmelo {

std::unique_ptr<PastePlatform> createPastePlatform() {
  // XWayland's DISPLAY reaches only X11 applications, so a Wayland session takes the
  // Wayland path even when DISPLAY is set.
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return std::make_unique<WaylandPastePlatform>();
  return std::make_unique<X11PastePlatform>();
}

}  // namespace murmelo
