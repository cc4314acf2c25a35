#pragma once

#include "dictation/OverlayState.h"

#include <QColor>
#include <QString>
#include <utility>

namespace murmelo {

// How the compact looks colour and name each phase of a dictation: one state colour, a pair
// of gradient colours and an accent per state, and the two label texts (the standard one and
// the recording one, which carries the running time).
struct LookPalette {
  static QColor stateColour(OverlayState state);
  static std::pair<QColor, QColor> gradientPair(OverlayState state);
  static QColor accent(OverlayState state);

  // "Listening", "Transcribing…", "Pasted" or the error message.
  static QString standardLabel(OverlayState state, const QString& errorMessage);
  // "REC · 0:07", "Transcribing…", "Pasted ✓" or the error message ("Error" when empty).
  static QString recordingLabel(OverlayState state, const QString& errorMessage, int elapsed);
  static QColor labelColour(OverlayState state);
};

}  // namespace murmelo
