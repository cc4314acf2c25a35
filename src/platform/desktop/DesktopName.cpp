/*
 * Reads this process's XDG_CURRENT_DESKTOP; the result is empty when the variable is unset.
 */
#include "platform/desktop/DesktopName.h"

#include <QtGlobal>

namespace murmelo {

DesktopName DesktopName::current() {
  return DesktopName(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

}  // namespace murmelo
