#include "app/screenshots/ScreenshotStudio.h"

namespace murmelo {

void writeOnboardingScreenshots(ScreenshotStudio& /*studio*/) {}

}  // namespace murmelo
