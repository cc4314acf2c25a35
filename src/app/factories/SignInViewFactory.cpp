/*
 * Builds the sign-in view on the authentication service held by the window context.
 */
#include "account/views/SignInView.h"
#include "app/WindowContext.h"
#include "app/WindowFactories.h"

namespace murmelo {

std::unique_ptr<QWidget> makeSignInView(const WindowContext& context) {
  return std::make_unique<SignInView>(context.auth);
}

}  // namespace murmelo
