#include "app/WindowContext.h"
#include "app/WindowFactories.h"

#include <QWidget>

namespace murmelo {

std::unique_ptr<QWidget> makeSettingsView(const WindowContext& /*context*/) {
  return makePlaceholderView("The settings window is not built yet.");
}

}  // namespace murmelo
