#include "app/screenshots/ScreenshotStudio.h"

namespace murmelo {

void writeShellScreenshots(ScreenshotStudio& /*studio*/) {}

}  // namespace murmelo
