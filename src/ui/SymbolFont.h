#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace murmelo {

// System symbols the views name ("trash", "doc.on.doc", ...) drawn as glyphs of an icon
// font when one is installed, else as the nearest Unicode character in the system font. Views
// keep the symbol names of the design; only this file knows which glyph stands for each.
class SymbolFont {
 public:
  // The glyph for `name` as text, to be drawn in `font(...)`; a name without a glyph gives
  // a plain bullet so a missing table entry shows rather than vanishes.
  static QString glyph(const QString& name);
  // The character drawn in the system font when the icon font is not installed.
  static QString fallbackGlyph(const QString& name);
  // Every symbol name with a glyph.
  static QStringList names();
  // The font the glyphs are drawn in, at `size` points.
  static QFont font(double size, QFont::Weight weight = QFont::Normal);
  // Draws the symbol centred in `bounds`.
  static void paint(QPainter& painter, const QRectF& bounds, const QString& name, double size,
                    const QColor& colour, QFont::Weight weight = QFont::Normal);
  // Width and height of the drawn symbol.
  static QSizeF measure(const QString& name, double size, QFont::Weight weight = QFont::Normal);
};

}  // namespace murmelo
