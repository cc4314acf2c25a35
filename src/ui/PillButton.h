#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

namespace murmelo {

// A capsule-shaped button without system chrome: the pills, chips and Back/Continue buttons
// of the windows. It paints either the fill colour with a thin border, or the brand
// gradient, with a text and an optional symbol; a disabled button is drawn faded.
class PillButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Fill { outline, brand };

  struct Look {
    Fill fill = Fill::outline;
    QFont font;
    QColor colour;  // text and symbol
    double paddingX = 18;
    double paddingY = 10;
    QString symbol;  // empty: text only
    double symbolSize = 10;
    QFont::Weight symbolWeight = QFont::Normal;
    bool symbolTrailing = false;
    double spacing = 6;
  };

  PillButton(const QString& text, Look look, QWidget* parent = nullptr);

  const Look& look() const { return look_; }
  void setLook(Look look);
  void setSymbol(const QString& symbol);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  double contentWidth() const;

  Look look_;
  bool hovered_ = false;
};

}  // namespace murmelo
