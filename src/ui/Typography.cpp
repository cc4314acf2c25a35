/*
 * Loads the bundled brand typeface into Qt's application font database and builds every font of
 * the type scale from it or from the system fonts. registerFonts must run first for brandFont to
 * find the brand family. brandFont checks the font database on every call and falls back to the
 * system font. Every font passes through sized, which turns the design size into a whole pixel
 * size.
 */
#include "ui/Typography.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStandardPaths>

namespace murmelo {
namespace {

const QString kBrandFamily = QStringLiteral("Satoshi-Variable");
const QString kBrandFile = QStringLiteral("Satoshi-Variable.ttf");

// Where a packaged or built program keeps its fonts: beside the executable, then the XDG
// data folders (/usr/share/murmelo/fonts for the package).
QString findBundledFont() {
  // The executable's own fonts folder is checked before the data folders, so a built copy is used
  // over an installed one. The first existing file wins.
  QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")};
  for (const QString& data :
       QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    folders << data + QStringLiteral("/murmelo/fonts");
  }
  for (const QString& folder : folders) {
    const QString path = QDir(folder).filePath(kBrandFile);
    if (QFile::exists(path)) return path;
  }
  return {};
}

QFont sized(QFont font, double size, QFont::Weight weight) {
  // Pixel sizes are whole numbers: 13.4 becomes 13, and 13.5 becomes 14.
  font.setPixelSize(qRound(size));
  font.setWeight(weight);
  return font;
}

}  // namespace

void Typography::registerFonts() {
  // Registration is process-wide, like the font database it fills.
  static bool registered = false;
  if (registered) return;
  registered = true;
  const QString path = findBundledFont();
  if (path.isEmpty()) {
    logLine(QStringLiteral("Satoshi-Variable.ttf not bundled; falling back to the system font."));
    return;
  }
  // addApplicationFont returns -1 when the file cannot be loaded. The program then logs the path
  // and carries on with the system font.
  if (QFontDatabase::addApplicationFont(path) < 0) {
    log(QStringLiteral("failed to register Satoshi"),
        QStringLiteral("%1 is not a usable font file").arg(path));
  }
}

QFont Typography::brandFont(double size, QFont::Weight weight) {
  if (QFontDatabase::families().contains(kBrandFamily)) {
    return sized(QFont(kBrandFamily), size, weight);
  }
  return system(size, weight);
}

QFont Typography::system(double size, QFont::Weight weight) {
  return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont Typography::systemMono(double size, QFont::Weight weight) {
  return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
}

QFont Typography::title() {
  return brandFont(24, QFont::DemiBold);
}
QFont Typography::bodyLarge() {
  return system(18, QFont::Normal);
}
QFont Typography::body() {
  return system(15, QFont::Normal);
}
QFont Typography::label() {
  return system(13, QFont::Medium);
}
QFont Typography::caption() {
  return system(12, QFont::Medium);
}
QFont Typography::monoLabel() {
  return systemMono(14, QFont::Medium);
}
QFont Typography::monoCaption() {
  return systemMono(11, QFont::Medium);
}

}  // namespace murmelo
