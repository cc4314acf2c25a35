#pragma once

#include "overlay/views/OverlayLook.h"

#include <QRectF>

namespace murmelo {

// The default look: the hotkey's keycap, then what the dictation is doing (live waveform,
// "Transcribing…" with a sweep, "Pasted", or the error), then the running time while
// listening, in a dark pill that glows violet, or red on error.
class PillOverlay : public OverlayLook {
 public:
  static constexpr double kPadding = 10;
  static constexpr double kSpacing = 8;
  static constexpr double kContentSpacing = 6;
  static constexpr double kMinElapsedWidth = 30;
  static constexpr int kWaveformBars = 24;
  static constexpr double kWaveformHeight = 20;

  // Where the parts of a frame go inside `bounds`; the elapsed rectangle is empty when the
  // state shows no running time.
  struct Layout {
    QRectF keycap;
    QRectF content;
    QRectF elapsed;
  };
  static Layout layout(const QRectF& bounds, const OverlayFrame& frame);

  void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const override;

 private:
  static void paintContent(QPainter& painter, const QRectF& content, const OverlayFrame& frame);
};

}  // namespace murmelo
