#include "overlay/views/OverlayLook.h"
#include "overlay/views/PillOverlay.h"

namespace murmelo {

// One line per look, each look in its own file; a style without a line has no look yet.
std::unique_ptr<OverlayLook> makeOverlayLook(OverlayStyle style) {
  switch (style) {
    case OverlayStyle::pill: return std::make_unique<PillOverlay>();
    default: return nullptr;
  }
}

}  // namespace murmelo
