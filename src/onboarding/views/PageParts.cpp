/*
 * Builds the small pieces the walkthrough pages share: coloured labels, page heads, card titles,
 * the gradient icon tile, the capsule buttons and glass cards. Each builder returns a new widget
 * under the given parent, styled from the shared palette and typography.
 */
#include "onboarding/views/PageParts.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"
#include "ui/Typography.h"
#include "ui/GlassPanel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace murmelo::PageParts {
namespace {

class IconTile : public QWidget {
 public:
  IconTile(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(48, 48);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // A 12-point corner radius on the 48-point tile.
    tile.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(tile, Palette::brandGradient(rect()));
    SymbolFont::paint(painter, rect(), symbol_, 20, Palette::white(1), QFont::DemiBold);
  }

 private:
  QString symbol_;
};

}  // namespace

// The colour goes into the label's WindowText palette role, which is why other views recolour
// these labels by setting that role again.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QWidget* head(const QString& title, const QString& text, QWidget* parent) {
  auto* head = new QWidget(parent);
  auto* column = new QVBoxLayout(head);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(label(title, Typography::title(), Palette::textPrimary(), head));
  QLabel* body = label(text, Typography::body(), Palette::textSecondary(), head);
  body->setWordWrap(true);
  column->addWidget(body);
  return head;
}

QWidget* iconTile(const QString& symbol, QWidget* parent) {
  return new IconTile(symbol, parent);
}

CapsuleButton* primaryButton(const QString& text, QWidget* parent) {
  CapsuleButton::Look look;
  look.fill = CapsuleButton::Fill::brand;
  look.font = Typography::label();
  look.colour = Palette::white(1);
  return new CapsuleButton(text, look, parent);
}

CapsuleButton* outlineButton(const QString& text, QWidget* parent, double paddingX,
                             double paddingY) {
  // No fill is set, so the button keeps the Look's default fill.
  CapsuleButton::Look look;
  look.font = Typography::label();
  look.colour = Palette::textPrimary();
  look.paddingX = paddingX;
  look.paddingY = paddingY;
  return new CapsuleButton(text, look, parent);
}

// The given layout's margins become the card's padding, and the card takes that layout over as its
// own, so the layout must not already belong to another widget.
QWidget* card(QBoxLayout* content, int paddingX, int paddingY, QWidget* parent) {
  auto* card = new GlassPanel(12, parent);
  content->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
  card->setLayout(content);
  return card;
}

QWidget* cardTitle(const QString& title, const QString& description, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  QFont name = Typography::body();
  name.setWeight(QFont::DemiBold);
  column->addWidget(label(title, name, Palette::textPrimary(), box));
  column->addWidget(label(description, Typography::label(), Palette::textSecondary(), box));
  return box;
}

}  // namespace murmelo::PageParts
