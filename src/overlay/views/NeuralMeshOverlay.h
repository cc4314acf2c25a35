#pragma once

#include "overlay/views/OverlayLook.h"

#include <QPointF>
#include <array>

namespace murmelo {

// Seven glowing particles drifting across the overlay, linked by lines that fade with
// distance, with a small badge of the running time (or the state) at the right.
class NeuralMeshOverlay : public OverlayLook {
 public:
  static constexpr double kFieldWidth = 140;
  static constexpr double kFieldHeight = 26;
  static constexpr double kLinkReach = 55;

  struct Node {
    double x, y;    // rest position in the 140 × 26 field
    double vx, vy;  // how far it swings
    double phase;   // radians
  };
  // The same seven nodes in every process: a 64-bit linear congruential generator seeded 17.
  static const std::array<Node, 7>& nodes();
  // Node k's position at time t on a surface of `size`.
  static QPointF position(int k, double t, double level, const QSizeF& size);
  // Opacity of a link between two nodes `distance` apart; 0 from 55 points on.
  static double linkOpacity(double distance, double level);
  static double nodeRadius(double level) { return 2 * level + 2; }

  void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const override;

 private:
  static void paintBadge(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame);
};

}  // namespace murmelo
