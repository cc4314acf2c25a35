/*
 * A clickable card for picking an overlay style. It shows a live preview of the style over a
 * cached background pixmap, the style's name and wrapped tagline below it, and a check badge while
 * selected. The background holds the card fill, the dark stage under the preview, the border and
 * the focus ring. It is painted once into a pixmap and reused every frame until one of several
 * things clears or outdates it: selection, focus, size, device scale or a moved stage. The badge
 * sits outside the layout and is placed by resizeEvent.
 */
#include "overlay/views/StyleCard.h"

#include "ui/AnimationTick.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"
#include "overlay/views/OverlayStylePicker.h"
#include "overlay/views/RecordingOverlayView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace murmelo {

namespace {

constexpr int kPadding = 10;

// The label is created without a parent; the layout's addWidget later reparents it to the card.
// Mouse transparency lets clicks reach the button underneath.
QLabel* caption(const QString& text, const QFont& font, const QColor& colour) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The check in the top trailing corner of the selected card, over the preview.
class SelectedBadge : public QWidget {
 public:
  explicit SelectedBadge(QWidget* parent) : QWidget(parent) {
    // The badge is an 18-point dark disc with a 16-point check inset by 1 on each side.
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withAlpha(Palette::black(), 0.6));
    painter.drawEllipse(QRectF(rect()));
    paintSymbol(painter, Symbol::checkmarkCircleFill, QRectF(1, 1, 16, 16), Palette::violetLight());
  }
};

constexpr int kBadgeInset = 14;

}  // namespace

StyleCard::StyleCard(const OverlayStyleInfo& info, QWidget* parent)
    : QAbstractButton(parent), info_(info) {
  setObjectName(QLatin1String(info.rawValue));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumWidth(10);
  // Expanding width with a minimum of 10 lets the card stretch or shrink to its column, while its
  // height stays at the layout's size.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding + 4);
  column->setSpacing(0);

  // The preview always plays the listening state, driven by a synthetic level, so every card
  // animates as if it were recording.
  RecordingOverlayView::Inputs inputs;
  inputs.state = OverlayState::listening;
  inputs.errorMessage = QStringLiteral("Mic permission denied");
  inputs.levelProvider = &OverlayStylePicker::syntheticLevelNow;
  inputs.style = info.style;
  preview_ = new RecordingOverlayView(std::move(inputs));
  // Making the preview transparent to the mouse means clicks on it reach the card.
  preview_->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks belong to the card
  // Ten previews animate at once; their motion is slow enough for half the frame rate.
  preview_->setFrameRate(AnimationTick::FrameRate::half);
  preview_->setFixedHeight(kPreviewHeight);
  column->addWidget(preview_);
  column->addSpacing(10);
  QFont name = Typography::label();
  name.setWeight(QFont::Medium);
  column->addWidget(caption(QString::fromUtf8(info.displayName), name, Palette::textPrimary()));
  column->addSpacing(2);
  QLabel* tagline =
      caption(QString::fromUtf8(info.tagline), Typography::caption(), Palette::textTertiary());
  tagline->setWordWrap(true);
  column->addWidget(tagline);
  // The badge is a child of the card but not in the layout, so it floats over the preview at the
  // position resizeEvent gives it.
  badge_ = new SelectedBadge(this);
  badge_->hide();
}

void StyleCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // The badge sits 14 points from the top and right edges. raise keeps it above the preview.
  badge_->move(width() - kBadgeInset - badge_->width(), kBadgeInset);
  badge_->raise();
}

void StyleCard::setSelected(bool selected) {
  // An unchanged value returns early so the cached background is kept.
  if (selected_ == selected) return;
  selected_ = selected;
  // The border's width and colour depend on selection, so the cached background is dropped.
  background_ = {};
  badge_->setVisible(selected);
  update();
}

void StyleCard::focusInEvent(QFocusEvent* event) {
  // The focus ring is painted into the cached background, so gaining or losing focus drops the
  // cache.
  background_ = {};
  QAbstractButton::focusInEvent(event);
}

void StyleCard::focusOutEvent(QFocusEvent* event) {
  background_ = {};
  QAbstractButton::focusOutEvent(event);
}

QRectF StyleCard::stageRect() const {
  return QRectF(preview_->geometry());
}

void StyleCard::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The painter's scale, not the widget's: a picture of the window may be drawn at 2×.
  painter.drawPixmap(0, 0, background(painter.deviceTransform().m11()));
}

const QPixmap& StyleCard::background(double ratio) {
  // For example, a 200×190 card at ratio 2 needs a 400×380 pixmap.
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // The stage rect is compared too, because the stage is baked into the pixmap at the preview's
  // position.
  if (background_.size() != pixels || background_.devicePixelRatio() != ratio ||
      backgroundStage_ != stageRect()) {
    background_ = QPixmap(pixels);
    background_.setDevicePixelRatio(ratio);
    // The transparent fill keeps the corners outside the rounded card see-through.
    background_.fill(Qt::transparent);
    backgroundStage_ = stageRect();
    QPainter painter(&background_);
    paintBackground(painter);
  }
  return background_;
}

void StyleCard::paintBackground(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const double line = selected_ ? 2 : 1;
  // Insetting by half the line width keeps the border stroke inside the widget: 1 on each side
  // when selected, 0.5 otherwise.
  const QRectF card = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::fill());
  painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);

  // The stage under the preview: a dark diagonal gradient lit faintly violet from the top left.
  const QRectF stage = stageRect();
  QPainterPath stageShape;
  stageShape.addRoundedRect(stage, 12, 12);
  QLinearGradient dark(stage.topLeft(), stage.bottomRight());
  dark.setColorAt(0, Palette::stageTop());
  dark.setColorAt(1, Palette::stageBottom());
  painter.fillPath(stageShape, dark);
  QRadialGradient light(stage.topLeft(), 180);
  light.setColorAt(0, Palette::withAlpha(Palette::violet(), 0.1));
  light.setColorAt(1, Palette::withAlpha(Palette::violet(), 0));
  painter.fillPath(stageShape, light);

  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(selected_ ? Palette::violetLight() : Palette::stroke(), line));
  painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
  // Selected cards already have a violet border, so the faint focus ring is drawn only on
  // unselected ones.
  if (hasFocus() && !selected_) {
    painter.setPen(QPen(Palette::withAlpha(Palette::violetLight(), 0.5), 1));
    painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
  }
}

}  // namespace murmelo
