#pragma once

#include "ui/Symbols.h"

#include <QWidget>

namespace murmelo {

// One symbol at a design size and colour, in a frame of its own width.
class SymbolView : public QWidget {
 public:
  SymbolView(Symbol symbol, double size, QColor colour, int frameWidth = 0,
             QWidget* parent = nullptr);
  void setSymbol(Symbol symbol);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  double size_;
  QColor colour_;
};

}  // namespace murmelo
