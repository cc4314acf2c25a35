#pragma once

#include "diagnostics/DoctorFacts.h"

namespace murmelo {

// Gathers what the doctor judges from the live system: the session, the bus, the sound
// server, the configured model, the account and autostart. A thorough run records the
// microphone for a second and times the model on a few seconds of audio; a quick one, for
// a window that must not keep the user waiting, leaves both out.
DoctorFacts gatherDoctorFacts(bool thorough);

}  // namespace murmelo
