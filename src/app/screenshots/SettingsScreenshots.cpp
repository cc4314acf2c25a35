#include "app/screenshots/ScreenshotStudio.h"

namespace murmelo {

void writeSettingsScreenshots(ScreenshotStudio& /*studio*/) {}

}  // namespace murmelo
