#include "overlay/views/HaloOverlay.h"
#include "overlay/views/IridescentSphereOverlay.h"
#include "overlay/views/MinimalPillOverlay.h"
#include "overlay/views/NeuralMeshOverlay.h"
#include "overlay/views/OrbOverlay.h"
#include "overlay/views/OverlayLook.h"
#include "overlay/views/PillOverlay.h"
#include "overlay/views/RingOverlay.h"
#include "overlay/views/RobotOverlay.h"
#include "overlay/views/SoundwaveOverlay.h"
#include "overlay/views/VinylOverlay.h"

namespace murmelo {

// One line per look, each look in its own file.
std::unique_ptr<OverlayLook> makeOverlayLook(OverlayStyle style) {
  switch (style) {
    case OverlayStyle::pill:
      return std::make_unique<PillOverlay>();
    case OverlayStyle::orb:
      return std::make_unique<OrbOverlay>();
    case OverlayStyle::robot:
      return std::make_unique<RobotOverlay>();
    case OverlayStyle::neuralMesh:
      return std::make_unique<NeuralMeshOverlay>();
    case OverlayStyle::iridescentSphere:
      return std::make_unique<IridescentSphereOverlay>();
    case OverlayStyle::minimalPill:
      return std::make_unique<MinimalPillOverlay>();
    case OverlayStyle::ring:
      return std::make_unique<RingOverlay>();
    case OverlayStyle::vinyl:
      return std::make_unique<VinylOverlay>();
    case OverlayStyle::soundwave:
      return std::make_unique<SoundwaveOverlay>(22);
    case OverlayStyle::halo:
      return std::make_unique<HaloOverlay>();
  }
  return nullptr;
}

}  // namespace murmelo
