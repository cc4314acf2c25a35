#pragma once

#include "overlay/OverlayStyle.h"

#include <QAbstractButton>
#include <QPixmap>

namespace murmelo {

class RecordingOverlayView;

// One card of the style picker: a preview of the look on a dark rounded stage, its name and
// tagline; a violet border and a check badge when selected.
class StyleCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kPreviewHeight = 110;
  static constexpr double kCornerRadius = 16;

  explicit StyleCard(const OverlayStyleInfo& info, QWidget* parent = nullptr);

  OverlayStyle style() const { return info_.style; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  RecordingOverlayView& preview() const { return *preview_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRectF stageRect() const;
  // The card without its preview, drawn once per size and look of the card: the preview is
  // translucent, so every one of its frames repaints the card under it.
  const QPixmap& background(double ratio);
  void paintBackground(QPainter& painter) const;

  QPixmap background_;
  QRectF backgroundStage_;

  const OverlayStyleInfo& info_;
  bool selected_ = false;
  RecordingOverlayView* preview_;
  QWidget* badge_;
};

}  // namespace murmelo
