#include "app/screenshots/ScreenshotStudio.h"

namespace murmelo {

void writeHistoryScreenshots(ScreenshotStudio& /*studio*/) {}

}  // namespace murmelo
