#pragma once

#include <QAbstractButton>

namespace murmelo {

// The round play button of the recording strip: a white play (or, while playing, stop)
// symbol on a 32-point brand-gradient disc. Disabled, it is drawn faded.
class PlayButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PlayButton(QWidget* parent = nullptr);

  bool isPlaying() const { return playing_; }
  void setPlaying(bool playing);

  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool playing_ = false;
};

}  // namespace murmelo
