#pragma once

#include "dictation/OverlayState.h"
#include "overlay/OverlayStyle.h"
#include "ui/LevelProvider.h"

#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

class QPainter;

namespace murmelo {

// Everything one frame of a look depends on. A look draws a pure function of it, so a frame
// at a given instant is always the same picture (tests and screenshots rely on that).
struct OverlayFrame {
  double timeSeconds = 0;  // on the shared animation clock; only differences matter
  float level = 0;         // the level provider's value for this frame
  OverlayState state = OverlayState::listening;
  QString errorMessage;
  int elapsed = 0;            // seconds of listening, for looks with a counter
  QString keycapSymbol;       // the push-to-talk key's symbol, for looks that show it
  bool reduceMotion = false;  // the desktop asks for still pictures instead of animation
};

// One of the ten looks: draws itself into the 180 × 42 bounds it is given.
class OverlayLook {
 public:
  virtual ~OverlayLook() = default;
  virtual void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const = 0;
};

// The look of a style. Every look has its own file; a style whose look does not exist yet
// gets the pill.
std::unique_ptr<OverlayLook> makeOverlayLook(OverlayStyle style);

}  // namespace murmelo
