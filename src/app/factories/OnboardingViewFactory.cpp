#include "app/WindowContext.h"
#include "app/WindowFactories.h"

#include <QWidget>

namespace murmelo {

std::unique_ptr<QWidget> makeOnboardingView(const WindowContext& /*context*/) {
  return makePlaceholderView("The walkthrough window is not built yet.");
}

}  // namespace murmelo
