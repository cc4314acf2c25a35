#pragma once

#include "dictation/LiveTranscript.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QFontMetricsF;
class QPainter;

namespace murmelo {

// Draws the words heard while the key is held, in the band beside the overlay's capsule:
// settled words in the primary colour, tentative ones dimmer, over a small backdrop that
// keeps them readable on any desktop. The line never grows past its band: older words leave
// first, behind an ellipsis, and a word too long on its own is cut at its start.
class LiveLinePainter {
 public:
  struct Style {
    double fontPixelSize = 11;
    double gapFromCapsule = 3;
    double paddingX = 7;
    double paddingY = 2;
    double cornerRadius = 7;
    QColor settled = QColor(255, 255, 255);
    QColor tentative = QColor(255, 255, 255, 140);
    QColor backdrop = QColor(20, 20, 24, 170);
  };
  static const Style& style();

  // The text that fits `width`, and how much of its start is settled words (an ellipsis for
  // words left out counts with them).
  struct Fitted {
    QString text;
    qsizetype settledLength = 0;
  };
  static Fitted fit(const LiveTranscript::Line& line, const QFontMetricsF& metrics, double width);

  static QFont font();
  // The band beside a capsule at `capsule` inside `bounds`: below it, as wide as the bounds.
  static QRectF band(const QRectF& bounds, const QRectF& capsule);
  // Draws `line` centred in `band`; nothing when the band is too low for a line of text.
  static void paint(QPainter& painter, const QRectF& band, const LiveTranscript::Line& line);
};

}  // namespace murmelo
