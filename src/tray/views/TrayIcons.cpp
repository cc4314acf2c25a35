/*
 * Draws the tray's icons and keeps one per symbol. draw paints a symbol in violet, or red when the
 * choice does not follow the panel colour, at six pixel sizes into one QIcon. TrayIcons::icon
 * looks the symbol up in its map and draws only on a miss, so each symbol is drawn once; the key
 * is the symbol alone, so later calls get the first drawing.
 */
#include "tray/views/TrayIcons.h"

#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPixmap>

namespace murmelo {
namespace {

// Maps the tray's symbol enum one to one onto the UI's symbols.
Symbol symbolOf(TrayIconSymbol symbol) {
  switch (symbol) {
    case TrayIconSymbol::micSlashFill:
      return Symbol::micSlashFill;
    case TrayIconSymbol::recordCircleFill:
      return Symbol::recordCircleFill;
    case TrayIconSymbol::exclamationmarkTriangleFill:
      return Symbol::exclamationmarkTriangleFill;
    case TrayIconSymbol::hourglass:
      return Symbol::hourglass;
    case TrayIconSymbol::circleFill:
      return Symbol::circleFill;
    case TrayIconSymbol::micFill:
      return Symbol::micFill;
    case TrayIconSymbol::waveform:
      return Symbol::waveform;
  }
  // Reached only when the value is none of the listed enumerators; the waveform is the fallback.
  return Symbol::waveform;
}

QIcon draw(const TrayIconChoice& choice) {
  // Tray panels may be light or dark and say not which: the brand violet reads on both. The
  // recording icon keeps its own red.
  const QColor colour = choice.followsPanelColour ? Palette::violet() : Palette::red();
  QIcon icon;
  // Several sizes in one QIcon let the host pick the pixmap nearest to the size it shows.
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, symbolOf(choice.symbol), QRectF(0, 0, size, size), colour);
    // Ends painting before the pixmap is copied into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

const QIcon& TrayIcons::icon(const TrayIconChoice& choice) {
  auto found = icons_.find(choice.symbol);
  // std::map keeps references to its entries valid across later insertions, so the returned
  // reference stays good while this object lives.
  if (found == icons_.end()) found = icons_.emplace(choice.symbol, draw(choice)).first;
  return found->second;
}

}  // namespace murmelo
