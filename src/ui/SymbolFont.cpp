/*
 * Maps symbol names to single characters and draws or measures them. When the icon font can be
 * found, glyph() uses the table's icon-font code point; otherwise fallbackGlyph() uses a character
 * from an ordinary font. font(), paint() and measure() all choose the font and the glyph through
 * iconFontAvailable(), so a measured size matches what is drawn. An unknown name gives a fixed
 * placeholder character in either case.
 */
#include "ui/SymbolFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <array>

namespace murmelo {
namespace {

struct SymbolGlyph {
  const char* name;
  char16_t iconFont;  // code point in the icon font
  char16_t fallback;  // a character of the same meaning that DejaVu Sans, the usual
                      // system font, draws (not a box)
};

// Lookup by name scans this table in order, and names() returns the names in the same order.
constexpr std::array symbolGlyphs{
    SymbolGlyph{"info.circle", 0xF05A, 0x2139},
    SymbolGlyph{"magnifyingglass", 0xF002, 0x2315},
    SymbolGlyph{"mic.slash", 0xF131, 0x2298},
    SymbolGlyph{"mic.fill", 0xF130, 0x25CF},
    SymbolGlyph{"number.square.fill", 0xF292, 0x0023},
    SymbolGlyph{"envelope", 0xF003, 0x2709},
    SymbolGlyph{"square.stack.fill", 0xF24D, 0x2750},
    SymbolGlyph{"chevron.left.slash.chevron.right", 0xF121, 0x2039},
    SymbolGlyph{"message", 0xF0E5, 0x2709},
    SymbolGlyph{"terminal", 0xF120, 0x276F},
    SymbolGlyph{"doc", 0xF016, 0x25AF},
    SymbolGlyph{"doc.on.doc", 0xF0C5, 0x274F},
    SymbolGlyph{"arrow.clockwise", 0xF01E, 0x21BB},
    SymbolGlyph{"square.and.arrow.down", 0xF019, 0x2913},
    SymbolGlyph{"trash", 0xF014, 0x2715},
    SymbolGlyph{"play.fill", 0xF04B, 0x25B6},
    SymbolGlyph{"stop.fill", 0xF04D, 0x25A0},
    SymbolGlyph{"arrow.right", 0xF061, 0x2192},
    SymbolGlyph{"sparkles", 0xF0D0, 0x2726},
    SymbolGlyph{"keyboard", 0xF11C, 0x2328},
    SymbolGlyph{"checkmark.circle.fill", 0xF058, 0x2714},
    SymbolGlyph{"arrow.down.circle", 0xF01A, 0x2193},
    SymbolGlyph{"exclamationmark.triangle", 0xF071, 0x26A0},
    SymbolGlyph{"xmark.circle", 0xF05C, 0x2715},
    SymbolGlyph{"speaker.wave.2", 0xF028, 0x266A},
};

const QString kIconFamily = QStringLiteral("FontAwesome");

// Debian's icon font package installs here; fontconfig usually lists it already, so the
// file is only added when the family is missing.
bool iconFontAvailable() {
  // Worked out once on the first call and kept for the rest of the process; a function-local
  // static is initialised thread-safely.
  static const bool available = [] {
    if (QFontDatabase::families().contains(kIconFamily)) return true;
    for (const char* path : {"/usr/share/fonts/opentype/font-awesome/FontAwesome.otf",
                             "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf"}) {
      // A file counts only if it exists and registers; addApplicationFont returns -1 on failure.
      if (QFile::exists(QString::fromLatin1(path)) &&
          QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0) {
        return true;
      }
    }
    return false;
  }();
  return available;
}

const SymbolGlyph* find(const QString& name) {
  for (const SymbolGlyph& glyph : symbolGlyphs) {
    if (name == QLatin1String(glyph.name)) return &glyph;
  }
  return nullptr;
}

}  // namespace

QString SymbolFont::glyph(const QString& name) {
  // Without the icon font, the fallback characters are used, since the default font is the one
  // that will draw them.
  if (!iconFontAvailable()) return fallbackGlyph(name);
  const SymbolGlyph* entry = find(name);
  return entry ? QString(QChar(entry->iconFont)) : QString(QChar(0x2022));
}

QString SymbolFont::fallbackGlyph(const QString& name) {
  const SymbolGlyph* entry = find(name);
  return QString(QChar(entry ? entry->fallback : char16_t(0x2022)));
}

QStringList SymbolFont::names() {
  QStringList all;
  for (const SymbolGlyph& glyph : symbolGlyphs) all.append(QLatin1String(glyph.name));
  return all;
}

QFont SymbolFont::font(double size, QFont::Weight weight) {
  QFont font = iconFontAvailable() ? QFont(kIconFamily) : QFont();
  // The pixel size is rounded and kept at 1 or more, so a size of 0.3 still gives a 1-pixel font.
  font.setPixelSize(qMax(1, qRound(size)));
  font.setWeight(weight);
  return font;
}

void SymbolFont::paint(QPainter& painter, const QRectF& bounds, const QString& name, double size,
                       const QColor& colour, QFont::Weight weight) {
  painter.save();
  painter.setFont(font(size, weight));
  painter.setPen(colour);
  // The glyph is centred in bounds, so callers pass a rectangle at least as large as measure()
  // gives.
  painter.drawText(bounds, Qt::AlignCenter, glyph(name));
  painter.restore();
}

QSizeF SymbolFont::measure(const QString& name, double size, QFont::Weight weight) {
  const QFontMetricsF metrics(font(size, weight));
  // The height is the font's line height rather than the glyph's ink, so every symbol at one size
  // and weight measures the same height.
  return {metrics.horizontalAdvance(glyph(name)), metrics.height()};
}

}  // namespace murmelo
