/*
 * Picks anchor bits and edge margins for an overlay position, each margin reduced by glowMargin;
 * with 20, Bottom-right gets margins of 60 and 4, and unknown names fall back to Bottom.
 */
#include "platform/layershell/LayerPlacement.h"

namespace murmelo {
namespace {

constexpr uint32_t kTop = 1, kBottom = 2, kRight = 8;
constexpr int kEdgeDistance = 80;
constexpr int kRightDistance = 24;

}  // namespace

LayerPlacement layerPlacementFor(const QString& overlayPosition, int glowMargin) {
  const int edge = kEdgeDistance - glowMargin;
  if (overlayPosition == QLatin1String("Top-center")) return {kTop, edge, 0, 0};
  if (overlayPosition == QLatin1String("Bottom-right")) {
    return {kBottom | kRight, 0, edge, kRightDistance - glowMargin};
  }
  return {kBottom, 0, edge, 0};
}

}  // namespace murmelo
