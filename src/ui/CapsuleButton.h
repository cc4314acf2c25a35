#pragma once

#include <QAbstractButton>
#include <QFont>
#include <functional>

class QPainter;

namespace murmelo {

// The settings window's capsule buttons: a caption-sized text, padded 12 × 6, either on the
// fill colour with a one-point border ("View", "Check now") or on the brand gradient
// ("Add rule", "Restart now"). An optional leading glyph is drawn by `paintIcon` in a square
// of the text's height.
class CapsuleButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { plain, brand };
  using IconPainter = std::function<void(QPainter&, const QRectF& box, const QColor& colour)>;

  CapsuleButton(const QString& text, Kind kind, QWidget* parent = nullptr);

  void setPadding(int horizontal, int vertical);
  void setTextFont(const QFont& font);
  void setIcon(IconPainter paintIcon);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double iconSide() const;

  Kind kind_;
  QFont font_;
  int padX_ = 12;
  int padY_ = 6;
  IconPainter paintIcon_;
};

}  // namespace murmelo
