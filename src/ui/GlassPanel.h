#pragma once

#include <QWidget>

namespace murmelo {

// The translucent "glass" panel behind cards and the recording strip: a lighter veil over
// whatever lies behind, a 1-point border in the stroke colour, and rounded corners that clip
// the content's backdrop. The desktop offers no background blur to an ordinary window, so the
// veil is drawn alone; content is laid out inside the panel's padding.
class GlassPanel : public QWidget {
  Q_OBJECT
 public:
  explicit GlassPanel(double cornerRadius = 12, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
};

}  // namespace murmelo
