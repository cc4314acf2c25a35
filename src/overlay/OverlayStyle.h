#pragma once

#include <QString>
#include <array>
#include <optional>

namespace murmelo {

// The look of the recording overlay, in the order of the style picker's grid.
enum class OverlayStyle {
  pill,
  orb,
  robot,
  neuralMesh,
  iridescentSphere,
  minimalPill,
  ring,
  vinyl,
  soundwave,
  halo,
};

struct OverlayStyleInfo {
  OverlayStyle style;
  const char* rawValue;  // as stored in mu.general.overlayStyle
  const char* displayName;
  const char* tagline;
  bool hasElapsedCounter;  // shows the running time while listening
};

const std::array<OverlayStyleInfo, 10>& allOverlayStyles();
const OverlayStyleInfo& overlayStyleInfo(OverlayStyle style);

// Exact, case-sensitive match with the ten raw values.
std::optional<OverlayStyle> parseOverlayStyle(const QString& rawValue);
// What a reader of the preference uses: anything that names no style is the pill.
OverlayStyle overlayStyleOrPill(const std::optional<QString>& rawValue);

}  // namespace murmelo
