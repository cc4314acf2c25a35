/*
 * Draws one catalogue entry as a clickable card: name, download size (green, with an installed
 * mark, once installed), description and estimate text. A chosen or recommended card also gets a
 * violet glowing outline, and a recommended one a RECOMMENDED pill straddling the top edge. The
 * setters only store state and call update(); paintEvent reads it all back on each paint, and
 * sizeHint reserves room for the four text lines and the pill.
 */
#include "onboarding/views/ModelCard.h"

#include "ui/Palette.h"
#include "ui/Typography.h"
#include "transcription/ModelCost.h"
#include "transcription/ModelVariant.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace murmelo {
namespace {

constexpr double kBadgeLift = 9;  // the badge sits this far above the card's top edge
constexpr double kPaddingY = 16;
constexpr double kSpacing = 6;
constexpr double kRadius = 12;

QFont badgeFont() {
  QFont font = Typography::system(10, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  return font;
}

QFont nameFont() {
  QFont font = Typography::body();
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

ModelCard::ModelCard(const CatalogueEntry& entry, QWidget* parent)
    : QAbstractButton(parent), entry_(entry) {
  setText(QLatin1String(entry.name));
  setCursor(Qt::PointingHandCursor);
  setObjectName(QLatin1String(entry.id));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const ModelVariant& variant = catalogueVariant(entry);
  QString tip = QStringLiteral(
                    "%1. The estimate is how long this computer takes to turn a typical %2-second "
                    "dictation into text with this model.")
                    .arg(QLatin1String(variant.languagesText))
                    .arg(ModelCost::typicalDictationSeconds);
  if (variant.family == ModelFamily::parakeet) {
    tip += QStringLiteral(" Parakeet weights by NVIDIA, licensed CC-BY-4.0.");
  }
  setToolTip(tip);
  // Until setRecommended is called, the card counts as recommended only when it is the default
  // recommended entry.
  recommended_ = QLatin1String(entry.id) == QLatin1String(recommendedCatalogueID);
}

void ModelCard::setRecommended(bool recommended) {
  recommended_ = recommended;
  update();
}

void ModelCard::setEstimate(const QString& estimate) {
  estimate_ = estimate;
  update();
}

void ModelCard::setChosen(bool chosen) {
  chosen_ = chosen;
  update();
}

void ModelCard::setInstalled(bool installed) {
  installed_ = installed;
  update();
}

double ModelCard::highlightWidth() const {
  // Chosen wins over recommended: a chosen card gets a 2 px highlight, a card that is only
  // recommended gets 1 px, and 0 means no glow.
  if (chosen_) return 2;
  return isRecommended() ? 1 : 0;
}

QSize ModelCard::sizeHint() const {
  const double lines = QFontMetricsF(nameFont()).height() +
                       QFontMetricsF(Typography::monoCaption()).height() +
                       QFontMetricsF(Typography::label()).height() +
                       QFontMetricsF(Typography::monoCaption()).height() + 3 * kSpacing;
  // For example, lines of 17, 14, 15 and 14 px with a 14 px badge give 9 + 32 + 60 + 18 + 7 = 126
  // px. The width hint is fixed at 110, and the Expanding policy lets cards grow wider.
  return {110, int(kBadgeLift + 2 * kPaddingY + lines + QFontMetricsF(badgeFont()).height() / 2)};
}

void ModelCard::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset 2 px at the sides and bottom, and lowered by kBadgeLift + 1, which leaves room above for
  // the upper half of the pill centred on card.top().
  const QRectF card = QRectF(rect()).adjusted(2, kBadgeLift + 1, -2, -2);
  QPainterPath shape;
  shape.addRoundedRect(card, kRadius, kRadius);
  if (highlightWidth() > 0) {
    // The violet glow: widening translucent outlines, strongest at the edge.
    for (int ring = 1; ring <= 6; ++ring) {
      // Ring n is 2n px wide at alpha 0.25/n: ring 1 is 2 px at 0.25, ring 6 is 12 px at about
      // 0.04. The rings are drawn before the fill, so the fill hides their inner halves and only
      // the outside shows.
      painter.setPen(QPen(Palette::withAlpha(Palette::violet(), 0.25 / ring), ring * 2));
      painter.drawPath(shape);
    }
  }
  painter.fillPath(shape, Palette::backgroundRaised());
  painter.fillPath(shape, Palette::fill());
  // A card without a highlight still gets a 1 px outline in the stroke colour.
  const double border = highlightWidth() > 0 ? highlightWidth() : 1;
  painter.setPen(QPen(highlightWidth() > 0 ? Palette::violetLight() : Palette::stroke(), border));
  painter.drawPath(shape);

  double y = card.top() + kPaddingY;
  auto line = [&](const QString& text, const QFont& font, const QColor& colour) {
    const double height = QFontMetricsF(font).height();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(card.left() + 4, y, card.width() - 8, height), Qt::AlignCenter, text);
    y += height + kSpacing;
  };
  line(QLatin1String(entry_.name), nameFont(), Palette::textPrimary());
  const QString size = catalogueSizeText(entry_);
  line(installed_ ? size + QStringLiteral(" · installed") : size, Typography::monoCaption(),
       installed_ ? Palette::green() : Palette::textTertiary());
  line(QLatin1String(entry_.desc), Typography::label(), Palette::textSecondary());
  line(estimate_, Typography::monoCaption(), Palette::textTertiary());

  if (isRecommended()) {
    const QFont font = badgeFont();
    const QFontMetricsF metrics(font);
    const QString badge = QStringLiteral("RECOMMENDED");
    // The pill is the text plus 8 px on each side and 2 px above and below, centred vertically on
    // the card's top edge.
    const QSizeF size(metrics.horizontalAdvance(badge) + 16, metrics.height() + 4);
    const QRectF pill(card.center().x() - size.width() / 2, card.top() - size.height() / 2,
                      size.width(), size.height());
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(capsule, Palette::brandGradient(pill));
    painter.setFont(font);
    painter.setPen(Palette::white(1));
    painter.drawText(pill, Qt::AlignCenter, badge);
  }
}

}  // namespace murmelo
