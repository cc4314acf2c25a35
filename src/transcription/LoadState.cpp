#include "transcription/LoadState.h"

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {

// Truncated, not rounded: 42.6 % reads 42. Out-of-range values are clamped so a bad fraction
// can never reach the integer conversion.
int wholePercent(double fraction) {
  const double scaled = std::isfinite(fraction) ? std::clamp(fraction * 100, 0.0, 100.0) : 0;
  return static_cast<int>(scaled);
}

}  // namespace

QString LoadState::statusText() const {
  switch (kind) {
    case Case::downloading:
      return QStringLiteral("Downloading %1%").arg(wholePercent(progress));
    case Case::failed:
      return QStringLiteral("Failed: ") + message;
    case Case::idle:
      return QStringLiteral("Not loaded");
    case Case::loading:
      return QStringLiteral("Loading model…");
    case Case::ready:
      if (switchingTo.isEmpty()) return QStringLiteral("Ready");
      if (progress < 0) return QStringLiteral("Ready · loading %1…").arg(switchingTo);
      return QStringLiteral("Ready · downloading %1 %2%")
          .arg(switchingTo)
          .arg(wholePercent(progress));
  }
  return {};
}

}  // namespace murmelo
