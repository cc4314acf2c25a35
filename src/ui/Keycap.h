#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QWidget>

namespace murmelo {

enum class KeycapSize { small, regular, large };

// A key label drawn as a small rounded key, lit with the brand gradient while the key is held.
class Keycap : public QWidget {
 public:
  struct Metrics {
    QFont font;
    double horizontalPadding;
    double height;
  };

  static constexpr double kCornerRadius = 8;

  Keycap(QString label, bool held, KeycapSize size, QWidget* parent = nullptr);

  void setHeld(bool held);

  static Metrics metrics(KeycapSize size);
  // The key's size: the label's width plus padding, by the size's height.
  static QSizeF keySize(const QString& label, KeycapSize size);
  // Draws the key with its shadow in `key` (a rectangle of keySize()).
  static void paint(QPainter& painter, const QRectF& key, const QString& label, bool held,
                    KeycapSize size);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool held_;
  KeycapSize size_;
};

}  // namespace murmelo
