#pragma once

#include <QWidget>

namespace murmelo {

// The first page: a breathing waveform and the welcome line.
class WelcomeStep : public QWidget {
  Q_OBJECT
 public:
  explicit WelcomeStep(QWidget* parent = nullptr);
};

}  // namespace murmelo
