/*
 * Draws each Symbol as QPainter vector shapes in one colour. paintSymbol maps the caller's box
 * onto a 24-unit square and passes control to paintInGrid, whose switch runs one drawing routine
 * per symbol, in grid units only. Shared helpers build reusable paths (checkmark, star) and a
 * round-capped pen. fillWithCutout subtracts a stroked mark from a filled shape, so the mark is a
 * hole rather than paint.
 */
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace murmelo {
namespace {

// Every drawing works in a 24 × 24 design square; paintSymbol scales it into the box.
constexpr double kGrid = 24;

// A tick inside a size-by-size square at (x, y): from the left edge at half height, down to 38%
// across near the bottom, then up to the right edge near the top. For checkmark(4, 5, 16) the
// points are (4, 13), (10.08, 18.76) and (20, 6.6).
QPainterPath checkmark(double x, double y, double size) {
  QPainterPath path;
  path.moveTo(x, y + size * 0.5);
  path.lineTo(x + size * 0.38, y + size * 0.86);
  path.lineTo(x + size, y + size * 0.1);
  return path;
}

// Round caps and joins soften stroked ends and corners, and let a very short line or a point draw
// as a round dot.
QPen line(const QColor& colour, double width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A filled shape with a mark cut out of it, so the mark shows whatever lies behind.
void fillWithCutout(QPainter& p, const QPainterPath& shape, const QPainterPath& mark,
                    double markWidth, const QColor& colour) {
  // The stroker turns the mark into an outline markWidth wide with the same round caps, so
  // subtracting it leaves a gap of exactly that width in the fill.
  QPainterPathStroker stroker(line(colour, markWidth));
  p.fillPath(shape.subtracted(stroker.createStroke(mark)), colour);
}

void microphone(QPainter& p, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(8, 2, 8, 13), 4, 4);
  p.setPen(line(colour, 2));
  p.setBrush(Qt::NoBrush);
  // Qt angles are in sixteenths of a degree. Starting at 180° and sweeping 180° draws the lower
  // half of the ellipse, the cradle under the capsule.
  p.drawArc(QRectF(4.5, 5.5, 15, 13), 180 * 16, 180 * 16);
  p.drawLine(QPointF(12, 18.5), QPointF(12, 22));
}

void waveformBars(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 2));
  // Six bars centred on y = 12 and spaced 3.6 apart run from x = 3 to x = 21. The tallest, 18,
  // spans y = 3 to y = 21.
  const double heights[] = {6, 12, 18, 10, 14, 6};
  for (int i = 0; i < 6; ++i) {
    const double x = 3 + i * 3.6;
    p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
  }
}

void gear(QPainter& p, const QColor& colour) {
  QPainterPath teeth;
  for (int i = 0; i < 8; ++i) {
    QPainterPath tooth;
    // Before rotation each tooth spans 5 to 11 units above the centre, so it overlaps the ring of
    // radius 7.5 and the union joins them. Eight teeth at 45° steps go round (12, 12).
    tooth.addRoundedRect(QRectF(-2, -11, 4, 6), 1, 1);
    teeth.addPath(QTransform().translate(12, 12).rotate(45.0 * i).map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(QPointF(12, 12), 7.5, 7.5);
  QPainterPath hole;
  hole.addEllipse(QPointF(12, 12), 3, 3);
  p.fillPath(ring.united(teeth).subtracted(hole), colour);
}

void chip(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
  p.fillRect(QRectF(9.5, 9.5, 5, 5), colour);
  // Three pins at 9, 12 and 15 on each of the four sides, each 2.5 units long, between the body
  // and the grid edge.
  for (double at : {9.0, 12.0, 15.0}) {
    p.drawLine(QPointF(at, 2.5), QPointF(at, 5));
    p.drawLine(QPointF(at, 19), QPointF(at, 21.5));
    p.drawLine(QPointF(2.5, at), QPointF(5, at));
    p.drawLine(QPointF(19, at), QPointF(21.5, at));
  }
}

// A four-pointed star centred at (x, y) reaching `r` along its axes.
QPainterPath star(double x, double y, double r) {
  // The control points sit 0.084·r from the centre (0.3 of the waist), which bends each side
  // inward into concave points. For r = 9.5 that is about 0.8 units.
  const double waist = r * 0.28;
  QPainterPath path;
  path.moveTo(x, y - r);
  path.quadTo(x + waist * 0.3, y - waist * 0.3, x + r, y);
  path.quadTo(x + waist * 0.3, y + waist * 0.3, x, y + r);
  path.quadTo(x - waist * 0.3, y + waist * 0.3, x - r, y);
  path.quadTo(x - waist * 0.3, y - waist * 0.3, x, y - r);
  path.closeSubpath();
  return path;
}

void keyboardKeys(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2, 6, 20, 12), 2.5, 2.5);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int row = 0; row < 2; ++row) {
    // Two rows of five keys, 3.2 apart from x = 4.6, so the last key ends at 19.2. The wide
    // rounded bar below spans 7.5 to 16.5.
    for (int key = 0; key < 5; ++key) p.drawRect(QRectF(4.6 + key * 3.2, 8.6 + row * 3, 1.8, 1.6));
  }
  p.drawRoundedRect(QRectF(7.5, 14.4, 9, 1.6), 0.8, 0.8);
}

void clipboard(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(5, 4, 14, 18), 2.5, 2.5);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(8.5, 2, 7, 4), 1.5, 1.5);
  p.setPen(line(colour, 1.6));
  for (double y : {11.0, 14.5, 18.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
}

void info(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(2, 2, 20, 20));
  p.setPen(line(colour, 2.2));
  p.drawLine(QPointF(12, 11), QPointF(12, 17));
  // With the 2.2 round-capped pen, the point draws as a dot above the stem.
  p.drawPoint(QPointF(12, 7.3));
}

void bin(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 1.7));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
  p.drawLine(QPointF(9.5, 6), QPointF(10, 3));
  p.drawLine(QPointF(10, 3), QPointF(14, 3));
  p.drawLine(QPointF(14, 3), QPointF(14.5, 6));
  QPainterPath body;
  body.moveTo(5.5, 6);
  body.lineTo(7, 21);
  body.lineTo(17, 21);
  body.lineTo(18.5, 6);
  p.drawPath(body);
  p.drawLine(QPointF(10, 10), QPointF(10.3, 17));
  p.drawLine(QPointF(14, 10), QPointF(13.7, 17));
}

// Two arrows chasing each other round a circle.
void circularArrows(QPainter& p, const QColor& colour) {
  p.setPen(line(colour, 2));
  p.setBrush(Qt::NoBrush);
  const QRectF circle(4, 4, 16, 16);
  // Two 130° arcs starting 180° apart leave two 50° gaps, at 160°–210° and 340°–30°, where the
  // heads sit.
  p.drawArc(circle, 30 * 16, 130 * 16);
  p.drawArc(circle, 210 * 16, 130 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const auto head = [&](QPointF tip, double angleDegrees) {
    QPainterPath arrow;
    // The head is a triangle with its tip at the origin, pointing along +x. The transform rotates
    // it by angleDegrees and moves the tip to `tip`.
    arrow.moveTo(0, 0);
    arrow.lineTo(-5, -3);
    arrow.lineTo(-5, 3);
    arrow.closeSubpath();
    p.drawPath(QTransform().translate(tip.x(), tip.y()).rotate(angleDegrees).map(arrow));
  };
  head(QPointF(5.3, 8.5), 110);
  head(QPointF(18.7, 15.5), -70);
}

// Cases set the pen or brush they draw with rather than relying on the caller's state, and return
// as soon as their symbol is drawn.
void paintInGrid(QPainter& p, Symbol symbol, const QColor& colour) {
  switch (symbol) {
    case Symbol::checkmarkCircleFill: {
      QPainterPath disc;
      disc.addEllipse(QRectF(1, 1, 22, 22));
      fillWithCutout(p, disc, checkmark(7, 7.5, 10), 2.6, colour);
      return;
    }
    case Symbol::exclamationmarkTriangleFill: {
      QPainterPath triangle;
      triangle.moveTo(12, 2);
      triangle.lineTo(23, 21.5);
      triangle.lineTo(1, 21.5);
      triangle.closeSubpath();
      QPainterPath mark;
      mark.moveTo(12, 8.5);
      mark.lineTo(12, 14);
      // This second sub-path is only 0.1 long. Stroked at 2.6 with round caps it becomes the
      // mark's dot, cut out like the bar above it.
      mark.moveTo(12, 17.8);
      mark.lineTo(12, 17.9);
      fillWithCutout(p, triangle, mark, 2.6, colour);
      return;
    }
    case Symbol::micFill:
      microphone(p, colour);
      return;
    case Symbol::micSlashFill:
      microphone(p, colour);
      p.setPen(line(colour, 2));
      p.drawLine(QPointF(3, 3), QPointF(21, 21));
      return;
    case Symbol::recordCircleFill: {
      QPainterPath disc;
      disc.addEllipse(QRectF(1, 1, 22, 22));
      QPainterPath gap;
      gap.addEllipse(QRectF(4, 4, 16, 16));
      QPainterPath dot;
      dot.addEllipse(QRectF(6.5, 6.5, 11, 11));
      // The disc of radius 11 minus the gap of radius 8 leaves a ring 3 wide. The dot of radius
      // 5.5 sits inside it with a 2.5 gap.
      p.fillPath(disc.subtracted(gap).united(dot), colour);
      return;
    }
    case Symbol::hourglass: {
      p.setPen(line(colour, 2));
      p.drawLine(QPointF(5, 2.5), QPointF(19, 2.5));
      p.drawLine(QPointF(5, 21.5), QPointF(19, 21.5));
      QPainterPath glass;
      glass.moveTo(7, 3);
      // Each side pinches from x = 7 (or 17) at the rims to x = 11 (or 13) at y = 12, leaving a
      // 2-unit neck.
      glass.cubicTo(7, 9, 11, 10, 11, 12);
      glass.cubicTo(11, 14, 7, 15, 7, 21);
      glass.moveTo(17, 3);
      glass.cubicTo(17, 9, 13, 10, 13, 12);
      glass.cubicTo(13, 14, 17, 15, 17, 21);
      p.setBrush(Qt::NoBrush);
      p.drawPath(glass);
      return;
    }
    case Symbol::circleFill:
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QRectF(5, 5, 14, 14));
      return;
    case Symbol::waveform:
      waveformBars(p, colour);
      return;
    case Symbol::cpu:
      chip(p, colour);
      return;
    case Symbol::play: {
      QPainterPath triangle;
      triangle.moveTo(7, 4);
      triangle.lineTo(19, 12);
      triangle.lineTo(7, 20);
      triangle.closeSubpath();
      p.setPen(line(colour, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawPath(triangle);
      return;
    }
    case Symbol::pause:
      p.setPen(line(colour, 2.4));
      p.drawLine(QPointF(8, 5), QPointF(8, 19));
      p.drawLine(QPointF(16, 5), QPointF(16, 19));
      return;
    case Symbol::gearshape:
      gear(p, colour);
      return;
    case Symbol::checkmarkShieldFill: {
      QPainterPath shield;
      shield.moveTo(12, 1.5);
      shield.lineTo(21, 5);
      shield.cubicTo(21, 14, 17, 19.5, 12, 22.5);
      shield.cubicTo(7, 19.5, 3, 14, 3, 5);
      shield.closeSubpath();
      fillWithCutout(p, shield, checkmark(7.5, 8, 9), 2.4, colour);
      return;
    }
    case Symbol::sparkles:
      // The three stars, of radius 9.5, 4 and 3, are united into one path, so any overlap is
      // filled once.
      p.fillPath(star(10, 13, 9.5).united(star(19, 5, 4)).united(star(19.5, 19, 3)), colour);
      return;
    case Symbol::arrowRight:
      p.setPen(line(colour, 2.2));
      p.drawLine(QPointF(4, 12), QPointF(20, 12));
      p.drawLine(QPointF(13, 5), QPointF(20, 12));
      p.drawLine(QPointF(13, 19), QPointF(20, 12));
      return;
    case Symbol::checkmark:
      p.setPen(line(colour, 2.6));
      p.setBrush(Qt::NoBrush);
      p.drawPath(checkmark(4, 5, 16));
      return;
    case Symbol::xmarkCircleFill: {
      QPainterPath disc;
      disc.addEllipse(QRectF(1, 1, 22, 22));
      QPainterPath cross;
      cross.moveTo(8, 8);
      cross.lineTo(16, 16);
      cross.moveTo(16, 8);
      cross.lineTo(8, 16);
      fillWithCutout(p, disc, cross, 2.4, colour);
      return;
    }
    case Symbol::keyboard:
      keyboardKeys(p, colour);
      return;
    case Symbol::mic:
      p.setPen(line(colour, 1.8));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
      p.drawArc(QRectF(4.5, 5.5, 15, 13), 180 * 16, 180 * 16);
      p.drawLine(QPointF(12, 18.5), QPointF(12, 22));
      return;
    case Symbol::docOnClipboard:
      clipboard(p, colour);
      return;
    case Symbol::infoCircle:
      info(p, colour);
      return;
    case Symbol::trash:
      bin(p, colour);
      return;
    case Symbol::plus:
      p.setPen(line(colour, 2.4));
      p.drawLine(QPointF(12, 4), QPointF(12, 20));
      p.drawLine(QPointF(4, 12), QPointF(20, 12));
      return;
    case Symbol::arrowTriangle2Circlepath:
      circularArrows(p, colour);
      return;
  }
}

}  // namespace

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour) {
  const double side = std::min(box.width(), box.height());
  // save and restore keep the transform, render hint, pen and brush changes from reaching the
  // caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Moves the origin to the top-left of a side-by-side square centred in the box. For a 100 × 40
  // box at the origin, side = 40, the square starts at (30, 0), and the scale is then 40 / 24 ≈
  // 1.67.
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / kGrid, side / kGrid);
  paintInGrid(painter, symbol, colour);
  painter.restore();
}

}  // namespace murmelo
