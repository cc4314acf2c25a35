#include "overlay/views/OverlayStylePicker.h"

#include "core/Preferences.h"
#include "core/views/Palette.h"
#include "core/views/SoftShadow.h"
#include "overlay/views/RecordingOverlayView.h"
#include "overlay/views/StyleCard.h"

#include <QDateTime>
#include <QGridLayout>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace murmelo {

namespace {
// 2001-01-01 00:00:00 UTC in Unix seconds: the reference instant of the previews' level.
constexpr double kReferenceEpoch = 978307200.0;
}  // namespace

float OverlayStylePicker::syntheticLevel(double secondsSince2001) {
  return float((std::sin(2 * secondsSince2001) + 1) * 0.5 * 0.5 + 0.1);
}

float OverlayStylePicker::syntheticLevelNow() {
  return syntheticLevel(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch);
}

OverlayStylePicker::OverlayStylePicker(Preferences& prefs, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  const QString key = QLatin1String(keys::overlayStyle);
  for (const OverlayStyleInfo& info : allOverlayStyles()) {
    const int index = static_cast<int>(info.style);
    auto* card = new StyleCard(info);
    cards_[size_t(index)] = card;
    grid->addWidget(card, index / 2, index % 2);
    // Clicking the selected card writes the same value again, which changes nothing.
    connect(card, &QAbstractButton::clicked, this,
            [&prefs, key, raw = QLatin1String(info.rawValue)] { prefs.set(key, QString(raw)); });
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  select(prefs.string(key));
  connect(&prefs, &Preferences::changed, this, [this, &prefs, key](const QString& changed) {
    if (changed == key) select(prefs.string(key));
  });
}

StyleCard& OverlayStylePicker::card(OverlayStyle style) const {
  return *cards_[static_cast<size_t>(style)];
}

void OverlayStylePicker::pinClock(double timeSeconds) {
  // The level is pinned too, at the synthetic level of that instant: otherwise it would
  // follow the wall clock and no two pictures would be alike.
  const float level = syntheticLevel(timeSeconds);
  for (StyleCard* card : cards_) {
    RecordingOverlayView& preview = card->preview();
    RecordingOverlayView::Inputs inputs = preview.inputs();
    inputs.levelProvider = [level] { return level; };
    preview.rebuild(std::move(inputs));
    preview.pinClock(timeSeconds);
  }
}

// Exact match only: a value that names no style (or another case of one) selects nothing.
void OverlayStylePicker::select(const QString& rawValue) {
  for (StyleCard* card : cards_) {
    card->setSelected(rawValue == QLatin1String(overlayStyleInfo(card->style()).rawValue));
  }
  update();
}

// The selected card's violet glow spills into the gaps between cards, so it is drawn here,
// under the cards. It lies wholly outside the card's rounded shape, so a repaint within the
// card (a preview's frame) has nothing of it to draw.
void OverlayStylePicker::paintEvent(QPaintEvent* event) {
  for (StyleCard* card : cards_) {
    if (!card->isSelected()) continue;
    const double inset = StyleCard::kCornerRadius * (1 - M_SQRT1_2);  // clear of the corners
    const QRect inside = card->geometry().adjusted(int(std::ceil(inset)), int(std::ceil(inset)),
                                                   -int(std::ceil(inset)), -int(std::ceil(inset)));
    if (event->region().subtracted(inside).isEmpty()) continue;
    QPainter painter(this);
    SoftShadow{Palette::withAlpha(Palette::violet(), 0.45), 18, {}}.paint(
        painter, QRectF(card->geometry()), StyleCard::kCornerRadius);
  }
}

}  // namespace murmelo
