#pragma once

#include <QString>
#include <QWidget>

namespace murmelo {

// A centred "nothing here" message: a large symbol over a line of text and a quieter line.
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  EmptyState(const QString& symbol, double symbolSize, const QString& title,
             const QString& subtitle, int spacing, QWidget* parent = nullptr);
};

}  // namespace murmelo
