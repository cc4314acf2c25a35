/*
 * Paints a button by hand: a rounded shape, then a centred row of spinner, glyph, symbol and text.
 * Look holds every measure, and each setter that changes the size calls updateGeometry so layouts
 * ask sizeHint again. contentWidth serves both sizeHint and paintContent, so the row that is
 * measured and the row that is drawn must take the same parts with the same spacing. While busy, a
 * subscription to the application's AnimationTick repaints every frame; dropping it stops the
 * repaints.
 */
#include "ui/CapsuleButton.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {

// Opacity of the whole painting while disabled.
constexpr double kDisabledOpacity = 0.45;
constexpr double kHoverLift = 0.04;  // extra white over the fill while the pointer is on it
constexpr double kSpinnerSize = 12;
// At nowMs 500 the spinner has made 0.6 turns.
constexpr double kSpinnerTurnsPerSecond = 1.2;

}  // namespace

CapsuleButton::Look CapsuleButton::Look::compact(Fill fill) {
  Look look;
  look.fill = fill;
  look.font = Typography::caption();
  // White reads on the brand gradient; the outline fill takes the primary text colour.
  look.colour = fill == Fill::brand ? Palette::white(1) : Palette::textPrimary();
  look.paddingX = 12;
  look.paddingY = 6;
  look.spacing = 4;
  return look;
}

CapsuleButton::Look CapsuleButton::Look::primary() {
  Look look;
  look.fill = Fill::brand;
  look.font = Typography::system(13, QFont::DemiBold);
  look.colour = Palette::white(1);
  look.paddingX = 8;
  look.paddingY = 10;
  look.spacing = 8;
  look.cornerRadius = 10;
  return look;
}

CapsuleButton::CapsuleButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CapsuleButton::CapsuleButton(const QString& text, Fill fill, QWidget* parent)
    : CapsuleButton(text, Look::compact(fill), parent) {}

void CapsuleButton::setLook(Look look) {
  look_ = std::move(look);
  updateGeometry();
  update();
}

void CapsuleButton::setSymbol(const QString& symbol) {
  look_.symbol = symbol;
  updateGeometry();
  update();
}

void CapsuleButton::setIcon(IconPainter paintIcon) {
  look_.icon = std::move(paintIcon);
  updateGeometry();
  update();
}

void CapsuleButton::setPadding(double horizontal, double vertical) {
  look_.paddingX = horizontal;
  look_.paddingY = vertical;
  updateGeometry();
}

void CapsuleButton::setTextFont(const QFont& font) {
  look_.font = font;
  updateGeometry();
}

void CapsuleButton::setBusy(bool busy) {
  // Returning early keeps a second setBusy(true) from replacing a live subscription.
  if (busy_ == busy) return;
  busy_ = busy;
  if (busy_) {
    // frames_ is a member, so destroying the button unsubscribes this callback before it could
    // reach a dead widget.
    frames_ = AnimationTick::forApplication().subscribe([this] { update(); });
  } else {
    frames_.reset();
  }
  // The spinner widens the row: 12 plus the spacing when another part follows.
  updateGeometry();
  update();
}

double CapsuleButton::iconSide() const {
  // The glyph's square is 0.8 of the font's line height, 0 without a glyph; a height of 16 gives
  // 12.8.
  return look_.icon ? QFontMetricsF(look_.font).height() * 0.8 : 0;
}

QSizeF CapsuleButton::symbolExtent() const {
  if (look_.symbol.isEmpty()) return {};
  return SymbolFont::measure(look_.symbol, look_.symbolSize, look_.symbolWeight);
}

// The text with whatever stands beside it, each part followed by the spacing when another
// part comes after it.
double CapsuleButton::contentWidth() const {
  // Example: busy with a 40 px text and spacing 6 gives parts 12 and 40, so 12 + 40 + 6 = 58.
  std::vector<double> parts;
  if (busy_) parts.push_back(kSpinnerSize);
  if (look_.icon) parts.push_back(iconSide());
  if (!look_.symbol.isEmpty()) parts.push_back(symbolExtent().width());
  if (!text().isEmpty()) parts.push_back(QFontMetricsF(look_.font).horizontalAdvance(text()));
  double width = 0;
  for (double part : parts) width += part;
  if (parts.size() > 1) width += look_.spacing * double(parts.size() - 1);
  return width;
}

QSize CapsuleButton::sizeHint() const {
  // The height is the taller of a text line and the symbol; both sides round up after padding, so
  // 58 wide with paddingX 12 gives 82.
  const double height = std::max(QFontMetricsF(look_.font).height(), symbolExtent().height());
  return {int(std::ceil(contentWidth() + 2 * look_.paddingX)),
          int(std::ceil(height + 2 * look_.paddingY))};
}

void CapsuleButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CapsuleButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CapsuleButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

void CapsuleButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
  paintShape(painter);
  paintContent(painter);
}

void CapsuleButton::paintShape(QPainter& painter) const {
  // The half-pixel inset keeps the 1 px border inside the widget rather than clipped at its edges.
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // kCapsule rounds the ends fully; any other radius is capped at half the height so opposite
  // corners never overlap.
  const double radius = look_.cornerRadius == kCapsule
                            ? bounds.height() / 2
                            : std::min(look_.cornerRadius, bounds.height() / 2);
  QPainterPath shape;
  shape.addRoundedRect(bounds, radius, radius);
  if (look_.fill == Fill::brand) {
    painter.fillPath(shape, Palette::brandGradient(bounds));
  } else {
    painter.fillPath(shape, Palette::fill());
    // The current choice of a row of chips, or the keyboard's focus, is outlined in violet.
    const bool marked = isChecked() || hasFocus();
    painter.setPen(QPen(marked ? Palette::violetLight() : Palette::stroke(), 1));
    painter.drawPath(shape);
  }
  // A press doubles the white overlay to 0.08; disabled buttons get none.
  if ((hovered_ || isDown()) && isEnabled()) {
    painter.fillPath(shape, Palette::white(isDown() ? 2 * kHoverLift : kHoverLift));
  }
}

void CapsuleButton::paintContent(QPainter& painter) const {
  // Starts so the measured row sits centred; advance adds spacing after every part, and spacing
  // after the last part lands past the row and changes nothing.
  double x = (width() - contentWidth()) / 2;
  const auto advance = [&](double part) { x += part + look_.spacing; };
  if (busy_) {
    const QRectF spinner(x, (height() - kSpinnerSize) / 2, kSpinnerSize, kSpinnerSize);
    const double turns =
        double(AnimationTick::forApplication().nowMs()) / 1000.0 * kSpinnerTurnsPerSecond;
    QPen pen(Palette::withAlpha(look_.colour, 0.9), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Angles are in sixteenths of a degree and a negative start turns clockwise; at 0.6 turns the
    // start is -3456 (-216°), and the 270° span leaves a quarter gap.
    painter.drawArc(spinner.adjusted(1, 1, -1, -1), int(-turns * 360 * 16) % (360 * 16), 270 * 16);
    advance(kSpinnerSize);
  }
  if (look_.icon) {
    const double side = iconSide();
    look_.icon(painter, QRectF(x, (height() - side) / 2, side, side), look_.colour);
    advance(side);
  }
  const QSizeF symbol = symbolExtent();
  const auto drawSymbol = [&] {
    if (look_.symbol.isEmpty()) return;
    SymbolFont::paint(painter, QRectF(x, 0, symbol.width(), height()), look_.symbol,
                      look_.symbolSize, look_.colour, look_.symbolWeight);
    advance(symbol.width());
  };
  // The same lambda draws the symbol before or after the text, so only its place changes, never
  // the width counted.
  if (!look_.symbolTrailing) drawSymbol();
  if (!text().isEmpty()) {
    const double textWidth = QFontMetricsF(look_.font).horizontalAdvance(text());
    painter.setFont(look_.font);
    painter.setPen(look_.colour);
    // One spare pixel keeps the fractional advance from clipping the last glyph.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    advance(textWidth);
  }
  if (look_.symbolTrailing) drawSymbol();
}

}  // namespace murmelo
