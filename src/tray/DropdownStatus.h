#pragma once

#include "dictation/OverlayState.h"

#include <QDateTime>
#include <QString>

namespace murmelo {

// What the dropdown panel's header and status band show, from the dictation controller's
// observable values; and the short ages of its recent transcripts.
struct DropdownStatus {
  enum class Tone { amber, violetLight, green };     // the status dot's colour
  enum class Motion { idle, listening, breathing };  // the band's waveform

  bool paused = false;
  bool overlayVisible = false;
  OverlayState state = OverlayState::listening;

  bool isRecording() const { return overlayVisible && state == OverlayState::listening; }
  Tone tone() const;
  QString label() const;
  Motion motion() const;

  // "30s", "59m", "1d": the whole seconds from `date` to `now` in the largest unit that
  // fits, at least "1s" (also for dates in the future).
  static QString relativeAge(const QDateTime& date, const QDateTime& now);
};

}  // namespace murmelo
