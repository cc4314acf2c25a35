#include "overlay/views/OverlayStylePicker.h"

#include "core/Preferences.h"
#include "ui/Palette.h"
#include "ui/SoftShadow.h"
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

// Around the selected card.
const SoftShadow kSelectedGlow{Palette::withAlpha(Palette::violet(), 0.45), 18, {}};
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
  if (parentWidget()) parentWidget()->installEventFilter(this);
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
  updateGlow();
}

bool OverlayStylePicker::event(QEvent* event) {
  // The glow is drawn on the parent (see eventFilter), which follows the picker around.
  if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
    parentWidget()->removeEventFilter(this);
  } else if (event->type() == QEvent::ParentChange && parentWidget()) {
    parentWidget()->installEventFilter(this);
  }
  return QWidget::event(event);
}

// The selected card's violet glow reaches 18 points beyond the card, past the grid's own
// edges, so it is drawn on the parent before the parent paints (the parent draws no
// background of its own here). It lies wholly outside the card's rounded shape, so a repaint
// within the card (a preview's frame) has nothing of it to draw.
bool OverlayStylePicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint || watched != parentWidget()) return false;
  const auto* paint = static_cast<QPaintEvent*>(event);
  for (StyleCard* card : cards_) {
    if (!card->isSelected() || !isVisible()) continue;
    const QRect shape = card->geometry().translated(pos());
    const int inset =
        int(std::ceil(StyleCard::kCornerRadius * (1 - M_SQRT1_2)));  // clear of the corners
    if (paint->region().subtracted(shape.adjusted(inset, inset, -inset, -inset)).isEmpty())
      continue;
    QPainter painter(parentWidget());
    kSelectedGlow.paint(painter, QRectF(shape), StyleCard::kCornerRadius);
  }
  return false;
}

void OverlayStylePicker::updateGlow() {
  if (!parentWidget()) return;
  const int reach = int(std::ceil(kSelectedGlow.radius)) + 1;
  parentWidget()->update(geometry().adjusted(-reach, -reach, reach, reach));
}

QWidget* makeOverlayStylePicker(Preferences& prefs) {
  return new OverlayStylePicker(prefs);
}

}  // namespace murmelo
