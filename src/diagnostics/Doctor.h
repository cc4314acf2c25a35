#pragma once

#include "diagnostics/DoctorCheck.h"
#include "diagnostics/DoctorFacts.h"

#include <QByteArray>
#include <QList>

namespace murmelo {

// Below this the level test heard nothing but a muted or disconnected microphone.
inline constexpr double kSilentMicrophoneDbfs = -60.0;
// Above this a dictation takes longer to transcribe than to speak.
inline constexpr double kSlowRealTimeFactor = 1.0;

// One verdict per thing dictation needs, in the order a user would check them: session,
// keys, paste, overlay, terminals, clipboard manager, secret service, sound, model, account,
// autostart, running instance.
QList<DoctorCheck> diagnose(const DoctorFacts& facts);

// False when any check failed: holding the key will not give text.
bool dictationCanWork(const QList<DoctorCheck>& checks);

// The report for a terminal: one aligned line per check, the fix indented under it.
QByteArray formatReport(const QList<DoctorCheck>& checks);
// {"ok": bool, "checks": [{id, name, verdict, detail, fix?}...]}
QByteArray formatJsonReport(const QList<DoctorCheck>& checks);

}  // namespace murmelo
