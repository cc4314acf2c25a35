#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

// The colour tokens every view paints with. Paint code names a token, never a literal, so the
// whole program changes look in this one file.
namespace murmelo::Palette {

inline QColor white(double opacity) {
  return QColor::fromRgbF(1, 1, 1, float(opacity));
}

inline QColor backgroundDeep() {
  return QColor(6, 6, 10);
}
inline QColor backgroundRaised() {
  return QColor(10, 10, 18);
}
// The dark stage a preview of the overlay sits on, from its top leading corner to the bottom.
inline QColor stageTop() {
  return QColor::fromRgbF(0.055f, 0.055f, 0.09f);
}
inline QColor stageBottom() {
  return QColor::fromRgbF(0.02f, 0.02f, 0.04f);
}
// The overlay marks' own shades: the orb's highlight and depth, the robot's head, the record's
// vinyl, the mesh's glowing nodes.
inline QColor orbHighlight() {
  return QColor(196, 181, 253);
}
inline QColor orbDepth() {
  return QColor(107, 33, 168);
}
inline QColor robotHeadTop() {
  return QColor(42, 41, 66);
}
inline QColor robotHeadBottom() {
  return QColor(20, 19, 30);
}
inline QColor vinyl() {
  return QColor(8, 8, 14);
}
inline QColor meshNode() {
  return QColor(221, 214, 254);
}
inline QColor fill() {
  return white(0.04);
}
inline QColor stroke() {
  return white(0.06);
}
// The translucent veil of glass panels (cards, the recording strip).
inline QColor glass() {
  return white(0.05);
}
// The tile beside an app's name in the transcript detail, the same for every app.
inline QColor appTile() {
  return QColor::fromRgbF(0.380f, 0.122f, 0.412f);
}
inline QColor textPrimary() {
  return white(0.95);
}
inline QColor textSecondary() {
  return white(0.7);
}
inline QColor textTertiary() {
  return white(0.45);
}
inline QColor violet() {
  return QColor(0x8B, 0x5C, 0xF6);
}
inline QColor violetLight() {
  return QColor(0xA7, 0x8B, 0xFA);
}
inline QColor pink() {
  return QColor(0xEC, 0x48, 0x99);
}
inline QColor pinkLight() {
  return QColor(0xF4, 0x72, 0xB6);
}
inline QColor green() {
  return QColor(0x34, 0xD3, 0x99);
}
inline QColor amber() {
  return QColor(0xF5, 0x9E, 0x0B);
}
inline QColor red() {
  return QColor(0xEF, 0x44, 0x44);
}
inline QColor cyan() {
  return QColor(0x22, 0xD3, 0xEE);
}
inline QColor black() {
  return QColor(0, 0, 0);
}
// The dark glass of the overlay's chrome, and the text of an overlay error.
inline QColor chromeFill() {
  return QColor::fromRgbF(0.078f, 0.078f, 0.11f, 0.85f);
}
inline QColor errorText() {
  return QColor::fromRgbF(0.99f, 0.65f, 0.65f);
}
// The tray's dropdown panel, and the "Local" badge on it.
inline QColor panelFill() {
  return QColor::fromRgbF(0.055f, 0.055f, 0.086f, 0.9f);
}
inline QColor mint() {
  return QColor::fromRgbF(0.43f, 0.91f, 0.72f);
}
// Destructive actions ("Delete") share the light red of error text.
inline QColor destructive() {
  return errorText();
}

// A token at another opacity ("violet at 0.3").
inline QColor withAlpha(QColor colour, double opacity) {
  colour.setAlphaF(float(opacity));
  return colour;
}

// The brand gradient: violet at the top leading corner to pink at the bottom trailing one.
inline QLinearGradient brandGradient(const QRectF& over) {
  QLinearGradient gradient(over.topLeft(), over.bottomRight());
  gradient.setColorAt(0, violet());
  gradient.setColorAt(1, pink());
  return gradient;
}

}  // namespace murmelo::Palette
