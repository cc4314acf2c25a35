/*
 * Draws a round, fixed 32-point play/stop button; its symbol and accessible name follow the one
 * flag playing_, set through setPlaying, while clicks come from QAbstractButton.
 */
#include "history/views/PlayButton.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"

#include <QPainter>

namespace murmelo {

PlayButton::PlayButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(32, 32);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Play recording"));
}

void PlayButton::setPlaying(bool playing) {
  // Returning early on an unchanged state skips a needless repaint and accessible-name change.
  if (playing == playing_) return;
  playing_ = playing;
  setAccessibleName(playing ? QStringLiteral("Stop playback") : QStringLiteral("Play recording"));
  update();
}

void PlayButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.35);
  // Insetting by half a point keeps the antialiased edge of the disc inside the widget.
  const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::brandGradient(disc));
  painter.drawEllipse(disc);
  // The play triangle looks centred when nudged right by a point.
  const QRectF symbol = playing_ ? disc : disc.translated(1, 0);
  SymbolFont::paint(painter, symbol,
                    playing_ ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), 14,
                    Palette::white(1), QFont::DemiBold);
}

}  // namespace murmelo
