/*
 * Paints the tray icon as five violet rounded bars at several pixel sizes and gathers them into
 * one QIcon.
 */
#include "app/TrayIconArt.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace murmelo {
namespace {

QPixmap drawWaveform(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // A mid-tone violet reads on both light and dark panels.
  painter.setBrush(QColor(0x8B, 0x5C, 0xF6));
  constexpr std::array<double, 5> heights{0.35, 0.7, 1.0, 0.6, 0.3};
  // Example at size 16: slot = 3.2 and barWidth = 1.76; the tallest bar is 12.8 high, centred at y
  // = 1.6.
  const double slot = size / double(heights.size());
  const double barWidth = slot * 0.55;
  for (size_t i = 0; i < heights.size(); ++i) {
    const double h = heights[i] * size * 0.8;
    const QRectF bar(slot * double(i) + (slot - barWidth) / 2, (size - h) / 2, barWidth, h);
    painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
  }
  return pixmap;
}

}  // namespace

QIcon trayIcon() {
  QIcon icon;
  // Each size is drawn separately, and QIcon chooses the nearest one for the tray.
  for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(drawWaveform(size));
  return icon;
}

}  // namespace murmelo
