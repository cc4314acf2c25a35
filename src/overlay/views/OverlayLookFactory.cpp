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
namespace {

// Where the desktop asks for less motion, every look is drawn as one still picture: the
// clock and the level held at a resting instant, so nothing pulses, turns or follows the
// voice. Done here once, not in each look, so a new look cannot forget it.
class StillWhenAsked : public OverlayLook {
 public:
  explicit StillWhenAsked(std::unique_ptr<OverlayLook> look) : look_(std::move(look)) {}

  void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const override {
    if (!frame.reduceMotion) return look_->paint(painter, bounds, frame);
    OverlayFrame still = frame;
    still.timeSeconds = 0;
    still.level = kRestingLevel;
    look_->paint(painter, bounds, still);
  }

 private:
  static constexpr float kRestingLevel = 0.3f;
  std::unique_ptr<OverlayLook> look_;
};

std::unique_ptr<OverlayLook> makeMovingLook(OverlayStyle style) {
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

}  // namespace

std::unique_ptr<OverlayLook> makeOverlayLook(OverlayStyle style) {
  auto look = makeMovingLook(style);
  if (!look) return nullptr;
  return std::make_unique<StillWhenAsked>(std::move(look));
}

}  // namespace murmelo
