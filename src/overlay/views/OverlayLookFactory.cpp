#include "overlay/views/OverlayLook.h"

namespace murmelo {

// One line per look, each look in its own file. Until the pill exists there is no look.
std::unique_ptr<OverlayLook> makeOverlayLook(OverlayStyle /*style*/) { return nullptr; }

}  // namespace murmelo
