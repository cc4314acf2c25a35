#include "app/WindowContext.h"
#include "app/WindowFactories.h"

#include <QWidget>

namespace murmelo {

std::unique_ptr<QWidget> makeHistoryView(const WindowContext& /*context*/) {
  return makePlaceholderView("The history window is not built yet.");
}

}  // namespace murmelo
