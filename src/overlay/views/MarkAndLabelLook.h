#pragma once

#include "overlay/views/OverlayLook.h"

#include <QColor>
#include <QSizeF>

namespace murmelo {

// The layout six looks share inside the compact chrome: a small animated mark at the left,
// a one-line label after it, and the running time at the right while listening (for the
// looks that show it). A look supplies its mark and says which label and time it shows.
class MarkAndLabelLook : public OverlayLook {
 public:
  static constexpr double kSpacing = 10;

  struct Options {
    QSizeF markSize{26, 26};
    double padding = 12;
    bool recordingLabel = false;  // the label carries the running time ("REC · 0:07")
    bool elapsedText = false;     // the running time at the right edge
  };

  struct Layout {
    QRectF mark;
    QRectF label;
    QRectF elapsed;  // empty when no time is shown
  };
  static Layout layout(const QRectF& bounds, const OverlayFrame& frame, const Options& options);

  void paint(QPainter& painter, const QRectF& bounds, const OverlayFrame& frame) const override;

 protected:
  virtual Options options() const = 0;
  virtual void paintMark(QPainter& painter, const QRectF& mark,
                         const OverlayFrame& frame) const = 0;
};

// One line of mono caption text in `space`, cut with "…" when it does not fit.
void drawLookCaption(QPainter& painter, const QRectF& space, const QString& text,
                     const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft);

}  // namespace murmelo
