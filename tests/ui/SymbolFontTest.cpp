// Without the icon font every symbol falls back to a character the usual system font has, so
// a desktop without it shows readable marks rather than boxes.
#include "ui/SymbolFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(SymbolFont, EveryFallbackIsInTheSystemFont) {
  const QString family = QStringLiteral("DejaVu Sans");
  if (!QFontDatabase::families().contains(family)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const QFontMetrics metrics{QFont(family)};
  ASSERT_FALSE(SymbolFont::names().isEmpty());
  for (const QString& name : SymbolFont::names()) {
    const QString glyph = SymbolFont::fallbackGlyph(name);
    EXPECT_TRUE(metrics.inFont(glyph.at(0)))
        << qPrintable(name) << " U+" << std::hex << int(glyph.at(0).unicode());
  }
}

}  // namespace
}  // namespace murmelo
