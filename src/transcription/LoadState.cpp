#include "transcription/LoadState.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

QString LoadState::statusText() const {
  switch (kind) {
    case Case::downloading: {
      // Truncated, not rounded: 42.6 % reads "42%". Out-of-range values are clamped so a
      // bad fraction can never reach the integer conversion.
      const double scaled = std::isfinite(progress) ? std::clamp(progress * 100, 0.0, 100.0) : 0;
      const auto percent = static_cast<int>(scaled);
      return QStringLiteral("Downloading %1%").arg(percent);
    }
    case Case::failed:
      return QStringLiteral("Failed: ") + message;
    case Case::idle:
      return QStringLiteral("Not loaded");
    case Case::loading:
      return QStringLiteral("Loading model…");
    case Case::ready:
      return QStringLiteral("Ready");
  }
  return {};
}

}  // namespace murmelo
