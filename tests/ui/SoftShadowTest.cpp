// A shadow copied from its cached image lands on the same pixels as one drawn directly,
// wherever the shape falls within a device pixel and at either scale.
#include "ui/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QWidget>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

enum class Way { direct, cached };

QImage draw(const SoftShadow& shadow, const QRectF& shape, double scale, QPointF translation,
            Way way) {
  QImage image(QSize(120, 80) * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.translate(translation);
  if (way == Way::direct) {
    shadow.paint(painter, shape, 8);
  } else {
    shadow.paintCached(painter, shape, 8);
  }
  return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return largest;
}

TEST(SoftShadow, CachedCopyMatchesTheDirectDrawing) {
  struct Case {
    QRectF shape;
    QPointF translation;
    double scale;
    SoftShadow shadow;
  };
  const SoftShadow glow{QColor(139, 92, 246, 120), 14, {0, 0}};
  const SoftShadow drop{QColor(0, 0, 0, 115), 12, {0, 8}};
  const Case cases[] = {
      {{30, 20, 60, 30}, {0, 0}, 1, glow},
      {{30.25, 20.5, 60, 30}, {0, 0}, 1, glow},   // a shape between pixels
      {{30, 20, 60, 30}, {3.5, -2.75}, 1, drop},  // a painter moved by part of a pixel
      {{30.25, 20.5, 60, 30}, {1.5, 0}, 2, drop},
      {{30, 20, 60, 30}, {0, 0}, 1.5, glow},
  };
  for (const Case& c : cases) {
    QPixmapCache::clear();
    const QImage direct = draw(c.shadow, c.shape, c.scale, c.translation, Way::direct);
    const QImage cached = draw(c.shadow, c.shape, c.scale, c.translation, Way::cached);
    const QImage again = draw(c.shadow, c.shape, c.scale, c.translation, Way::cached);
    EXPECT_LE(largestDifference(direct, cached), 2) << c.shape.x() << " × " << c.scale;
    EXPECT_EQ(cached, again);  // the second copy comes from the cache, unchanged
  }
}

// A widget drawn into a 2× picture paints on itself, a 1× device, redirected to the picture:
// the cached image must still be made at 2×.
class ShadowedWidget : public QWidget {
 public:
  explicit ShadowedWidget(Way way) : way_(way) { resize(120, 80); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const SoftShadow glow{QColor(139, 92, 246, 120), 12, {0, 2}};
    if (way_ == Way::direct) {
      glow.paint(painter, QRectF(30, 20, 60, 30), 8);
    } else {
      glow.paintCached(painter, QRectF(30, 20, 60, 30), 8);
    }
  }

 private:
  Way way_;
};

TEST(SoftShadow, CachedCopyInAWidgetRenderedAtTwiceTheScale) {
  QPixmapCache::clear();
  QImage pictures[2];
  for (Way way : {Way::direct, Way::cached}) {
    ShadowedWidget widget(way);
    QImage& picture = pictures[int(way)];
    picture = QImage(QSize(120, 80) * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  EXPECT_LE(largestDifference(pictures[0], pictures[1]), 2);
}

TEST(SoftShadow, CachedCopyOfAScaledPainterIsDrawnDirectly) {
  QImage direct(200, 160, QImage::Format_ARGB32_Premultiplied);
  direct.fill(Qt::transparent);
  QImage cached = direct;
  const SoftShadow glow{QColor(139, 92, 246, 120), 10, {0, 0}};
  for (auto [image, way] : {std::pair{&direct, Way::direct}, std::pair{&cached, Way::cached}}) {
    QPainter painter(image);
    painter.scale(2, 2);
    if (way == Way::direct) {
      glow.paint(painter, QRectF(20, 20, 40, 30), 6);
    } else {
      glow.paintCached(painter, QRectF(20, 20, 40, 30), 6);
    }
  }
  EXPECT_EQ(direct, cached);
}

}  // namespace
}  // namespace murmelo
