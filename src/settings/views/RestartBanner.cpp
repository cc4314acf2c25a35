/*
 * Builds the banner that tells what becomes of the model choice: a symbol, a wrapping caption and
 * a Restart now button in one row, over a translucent violet rounded panel. setMessage sets the
 * caption and whether the button shows, and setModelName is the case that always offers it.
 * Pressing the button only re-emits restartRequested, and the owner decides what to restart.
 */
#include "settings/views/RestartBanner.h"

#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "ui/CapsuleButton.h"
#include "settings/views/SettingsPage.h"
#include "ui/SymbolView.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace murmelo {

RestartBanner::RestartBanner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("restartBanner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  row->addWidget(new SymbolView(Symbol::arrowTriangle2Circlepath, 14, Palette::violetLight()));
  text_ = makeTextLabel(QString(), Typography::caption(), Palette::textPrimary());
  text_->setObjectName(QStringLiteral("bannerText"));
  text_->setWordWrap(true);
  // Stretch 1 gives the caption all the spare width, so it wraps rather than squeezing the button.
  row->addWidget(text_, 1);
  auto* restart = new CapsuleButton(QStringLiteral("Restart now"), CapsuleButton::Fill::brand);
  restart->setObjectName(QStringLiteral("restartNow"));
  // A signal-to-signal connection: each click is forwarded as restartRequested with no slot in
  // between.
  connect(restart, &QAbstractButton::clicked, this, &RestartBanner::restartRequested);
  row->addWidget(restart);
  // Kept as a plain widget, since the banner only shows or hides it.
  restart_ = restart;
}

void RestartBanner::setMessage(const QString& text, bool offerRestart) {
  text_->setText(text);
  restart_->setVisible(offerRestart);
}

void RestartBanner::setModelName(const QString& name) {
  // Only where no engine of this process follows the choice: the next start loads it.
  setMessage(QStringLiteral("%1 loads when Murmelo next starts.").arg(name), true);
}

QString RestartBanner::text() const {
  return text_->text();
}

void RestartBanner::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Palette::withAlpha(Palette::violetLight(), 0.4), 1));
  painter.setBrush(Palette::withAlpha(Palette::violet(), 0.1));
  // The half-point inset puts the 1-point pen on pixel centres, so the outline stays sharp and is
  // not clipped at the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace murmelo
