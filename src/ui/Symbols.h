#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace murmelo {

// The symbols the designs name ("checkmark.circle.fill", "mic.slash.fill"...), drawn as our
// own vector shapes so they look the same whatever the desktop's icon theme. A symbol fills a
// square box whose side is the design's font size, in one colour.
enum class Symbol {
  checkmarkCircleFill,
  exclamationmarkTriangleFill,
  micFill,
  micSlashFill,
  recordCircleFill,
  hourglass,
  circleFill,
  waveform,
  cpu,
  play,
  pause,
  gearshape,
  checkmarkShieldFill,
  arrowRight,
  sparkles,
  checkmark,
  xmarkCircleFill,
  keyboard,
  mic,
  docOnClipboard,
  infoCircle,
  trash,
  plus,
  arrowTriangle2Circlepath,
};

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour);

}  // namespace murmelo
