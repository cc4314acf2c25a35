/*
 * Keeps one constant table of the ten overlay styles, in enum order, and derives the lookups from
 * it. overlayStyleInfo indexes the table by the enum's value, so the rows must stay in the enum's
 * order. parseOverlayStyle scans the raw values in turn. overlayStyleOrPill turns both an absent
 * preference and an unknown value into the pill.
 */
#include "overlay/OverlayStyle.h"

namespace murmelo {

const std::array<OverlayStyleInfo, 10>& allOverlayStyles() {
  // A function-local static, built on the first call and then returned by reference to every
  // caller.
  static constexpr std::array<OverlayStyleInfo, 10> styles{{
      {OverlayStyle::pill, "pill", "Pill", "Keycap + waveform + timer", true},
      {OverlayStyle::orb, "orb", "Orb", "Glowing sphere that breathes", true},
      {OverlayStyle::robot, "robot", "Robot", "Mini character, eyes dilate with voice", false},
      {OverlayStyle::neuralMesh, "neuralMesh", "Neural mesh", "Particles connect and stretch",
       true},
      {OverlayStyle::iridescentSphere, "iridescentSphere", "Iridescent sphere",
       "Morphing gradient sphere", true},
      {OverlayStyle::minimalPill, "minimalPill", "Minimal pill", "Tiny dot + REC timer", true},
      {OverlayStyle::ring, "ring", "Ring", "Spinning ring around a mic icon", false},
      {OverlayStyle::vinyl, "vinyl", "Vinyl", "Retro spinning record", true},
      {OverlayStyle::soundwave, "soundwave", "Soundwave", "Pure bars that jump with voice", false},
      {OverlayStyle::halo, "halo", "Halo", "Dot + outward rippling rings", true},
  }};
  return styles;
}

const OverlayStyleInfo& overlayStyleInfo(OverlayStyle style) {
  // The enumerator's value is the row index: halo, the tenth enumerator, reads styles[9], which is
  // the halo row.
  return allOverlayStyles()[static_cast<size_t>(style)];
}

std::optional<OverlayStyle> parseOverlayStyle(const QString& rawValue) {
  for (const OverlayStyleInfo& info : allOverlayStyles()) {
    if (rawValue == QLatin1String(info.rawValue)) return info.style;
  }
  return std::nullopt;
}

OverlayStyle overlayStyleOrPill(const std::optional<QString>& rawValue) {
  if (!rawValue) return OverlayStyle::pill;
  // A value that differs only in case, such as "Pill", matches nothing and also becomes the pill.
  return parseOverlayStyle(*rawValue).value_or(OverlayStyle::pill);
}

}  // namespace murmelo
