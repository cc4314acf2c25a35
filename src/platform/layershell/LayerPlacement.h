#pragma once

#include <QString>
#include <cstdint>

namespace murmelo {

// Where a layer-shell overlay sits: the output edges it is anchored to (the protocol's
// anchor bits: top 1, bottom 2, left 4, right 8) and its distance from them. An anchored
// edge pair that leaves a direction free centres the surface in it.
struct LayerPlacement {
  uint32_t anchor = 0;
  int marginTop = 0;
  int marginBottom = 0;
  int marginRight = 0;
  friend bool operator==(const LayerPlacement&, const LayerPlacement&) = default;
};

// The placement for the overlay position preference: "Top-center" 80 from the top,
// "Bottom-right" 80 from the bottom and 24 from the right, anything else 80 from the
// bottom, centred. `glowMargin` is the room the surface has around the look itself, which
// comes off the distances so the look sits where it would without it.
LayerPlacement layerPlacementFor(const QString& overlayPosition, int glowMargin = 0);

}  // namespace murmelo
