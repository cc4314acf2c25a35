#include "app/WindowContext.h"
#include "app/WindowFactories.h"

#include <QWidget>

namespace murmelo {

std::unique_ptr<QWidget> makeSignInView(const WindowContext& /*context*/) {
  return makePlaceholderView("The sign-in window is not built yet.");
}

}  // namespace murmelo
