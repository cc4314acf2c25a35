#pragma once

#include "core/views/Symbols.h"

#include <QColor>
#include <QWidget>

namespace murmelo {

// One symbol at a design size and colour, as a widget (a row's illustration, a badge).
class SymbolLabel : public QWidget {
  Q_OBJECT
 public:
  SymbolLabel(Symbol symbol, int size, QColor colour, QWidget* parent = nullptr);
  void setSymbol(Symbol symbol, QColor colour);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  int size_;
  QColor colour_;
};

}  // namespace murmelo
