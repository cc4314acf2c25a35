#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// Whether the desktop asks applications to keep still: GNOME's "reduce animation" switch
// (enable-animations off), KDE's animation speed at "instant", or GTK's
// gtk-enable-animations=false. Where none of them says, motion is fine.
class MotionPreference {
 public:
  // From the desktop this process runs on (asked once by the caller, not per frame).
  static bool desktopPrefersReducedMotion();
  // The decision from the three settings' raw values.
  static bool prefersReducedMotion(const std::optional<QString>& gnomeEnableAnimations,
                                   const std::optional<QString>& kdeAnimationDurationFactor,
                                   const std::optional<QString>& gtkEnableAnimations);
};

}  // namespace murmelo
