/*
 * Turns the dictation controller's pause flag, overlay visibility and state into the dropdown's
 * dot colour, label and waveform motion, with pause checked before recording, and formats the
 * short ages of recent transcripts.
 */
#include "tray/DropdownStatus.h"

#include <algorithm>

namespace murmelo {

DropdownStatus::Tone DropdownStatus::tone() const {
  if (paused) return Tone::amber;
  if (isRecording()) return Tone::violetLight;
  return Tone::green;
}

QString DropdownStatus::label() const {
  if (paused) return QStringLiteral("Paused");
  if (isRecording()) return QStringLiteral("Recording…");
  return QStringLiteral("Hold to dictate");
}

DropdownStatus::Motion DropdownStatus::motion() const {
  if (paused) return Motion::idle;
  if (isRecording()) return Motion::listening;
  return Motion::breathing;
}

QString DropdownStatus::relativeAge(const QDateTime& date, const QDateTime& now) {
  const qint64 s = date.secsTo(now);
  // The floor of 1 means a date 10 s in the future (s = -10) still shows "1s".
  if (s < 60) return QString::number(std::max<qint64>(s, 1)) + QLatin1Char('s');
  if (s < 3600) return QString::number(s / 60) + QLatin1Char('m');
  // Integer division truncates: 7199 s gives "1h", and 7200 s gives "2h".
  if (s < 86400) return QString::number(s / 3600) + QLatin1Char('h');
  return QString::number(s / 86400) + QLatin1Char('d');
}

}  // namespace murmelo
