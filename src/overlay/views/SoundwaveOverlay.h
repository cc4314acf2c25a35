#pragma once

#include "ui/Symbols.h"
#include "overlay/views/OverlayLook.h"

#include <vector>

namespace murmelo {

// Bars across the whole overlay that jump with the voice while listening; otherwise a symbol
// and the state's label.
class SoundwaveOverlay : public OverlayLook {
 public:
  static constexpr double kPadding = 10;
  static constexpr double kGap = 2;
  static constexpr double kMinBarHeight = 3;

  explicit SoundwaveOverlay(int barCount = 22) : barCount_(barCount) {}

  // Bar i's height as a fraction of the overlay's, 0.1 to 1.
  static double level(int i, double t, double level);
  // The capsules of every bar inside `bounds`, left to right.
  static std::vector<QRectF> bars(const QRectF& bounds, int count, double t, double level);
  static Symbol symbol(OverlayState state);

  void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const override;

 private:
  int barCount_;
};

}  // namespace murmelo
