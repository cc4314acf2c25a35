#pragma once

#include "ui/AnimationTick.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

class QPainter;

namespace murmelo {

// The one button of every window, drawn without system chrome: a capsule (or a rounded
// rectangle) on the fill colour with a thin border, or on the brand gradient, holding a text
// with an optional symbol or drawn glyph, and a spinner while work is under way. The pointer
// lifts it, a press lifts it more, the focus or a checked state outlines it in violet, and a
// disabled one is drawn faded. Variants differ only in their Look.
class CapsuleButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Fill { outline, brand };
  using IconPainter = std::function<void(QPainter&, const QRectF& box, const QColor& colour)>;
  static constexpr double kCapsule = -1;  // corner radius: half the height

  struct Look {
    Fill fill = Fill::outline;
    QFont font;
    QColor colour;  // text, symbol, glyph and spinner
    double paddingX = 18;
    double paddingY = 10;
    QString symbol;  // from the symbol font; empty: none
    double symbolSize = 10;
    QFont::Weight symbolWeight = QFont::Normal;
    bool symbolTrailing = false;
    double spacing = 6;
    IconPainter icon;  // a glyph drawn in a square of 0.8 × the text's height, before the text
    double cornerRadius = kCapsule;

    // The settings window's small buttons: a caption, padded 12 × 6 ("View", "Add rule").
    static Look compact(Fill fill);
    // A form's main button: a white title on the brand gradient, corners of 10 points.
    static Look primary();
  };

  CapsuleButton(const QString& text, Look look, QWidget* parent = nullptr);
  // A compact button.
  CapsuleButton(const QString& text, Fill fill, QWidget* parent = nullptr);

  const Look& look() const { return look_; }
  void setLook(Look look);
  void setSymbol(const QString& symbol);
  void setIcon(IconPainter paintIcon);
  void setPadding(double horizontal, double vertical);
  void setTextFont(const QFont& font);
  // Shows a turning spinner before the text while `busy`.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void paintShape(QPainter& painter) const;
  void paintContent(QPainter& painter) const;
  double iconSide() const;
  QSizeF symbolExtent() const;
  double contentWidth() const;

  Look look_;
  bool hovered_ = false;
  bool busy_ = false;
  AnimationTick::Subscription frames_;
};

}  // namespace murmelo
