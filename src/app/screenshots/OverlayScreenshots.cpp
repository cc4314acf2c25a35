#include "app/screenshots/ScreenshotStudio.h"

namespace murmelo {

void writeOverlayScreenshots(ScreenshotStudio& /*studio*/) {}

}  // namespace murmelo
