/*
 * Maps each overlay state to the compact looks' colours and label texts, each with a switch over
 * the four states. The returns after the full switches run only for a value outside the named
 * states; they repeat the listening result or give empty text. labelColour differs: it sends
 * listening and transcribing through its default branch.
 */
#include "overlay/views/LookPalette.h"

#include "ui/Palette.h"
#include "overlay/ElapsedCounter.h"

namespace murmelo {

QColor LookPalette::stateColour(OverlayState state) {
  switch (state) {
    case OverlayState::listening:
      return Palette::violet();
    case OverlayState::transcribing:
      return Palette::violetLight();
    case OverlayState::pasted:
      return Palette::green();
    case OverlayState::error:
      return Palette::red();
  }
  return Palette::violet();
}

std::pair<QColor, QColor> LookPalette::gradientPair(OverlayState state) {
  switch (state) {
    case OverlayState::listening:
      return {Palette::violet(), Palette::pink()};
    case OverlayState::transcribing:
      return {Palette::violetLight(), Palette::pinkLight()};
    case OverlayState::pasted:
      // Pasted and error repeat one colour, so a gradient between the pair is flat.
      return {Palette::green(), Palette::green()};
    case OverlayState::error:
      return {Palette::red(), Palette::red()};
  }
  return {Palette::violet(), Palette::pink()};
}

QColor LookPalette::accent(OverlayState state) {
  switch (state) {
    case OverlayState::listening:
      return Palette::pink();
    case OverlayState::transcribing:
      return Palette::pinkLight();
    case OverlayState::pasted:
      return Palette::green();
    case OverlayState::error:
      return Palette::red();
  }
  return Palette::pink();
}

QString LookPalette::standardLabel(OverlayState state, const QString& errorMessage) {
  switch (state) {
    case OverlayState::listening:
      return QStringLiteral("Listening");
    case OverlayState::transcribing:
      return QStringLiteral("Transcribing…");
    case OverlayState::pasted:
      return QStringLiteral("Pasted");
    case OverlayState::error:
      // An empty message falls back to "Error", so the error label is never blank.
      return errorMessage.isEmpty() ? QStringLiteral("Error") : errorMessage;
  }
  return {};
}

QString LookPalette::recordingLabel(OverlayState state, const QString& errorMessage, int elapsed) {
  switch (state) {
    case OverlayState::listening:
      // The elapsed seconds read as m:ss: 67 gives "REC · 1:07".
      return QStringLiteral("REC · ") + ElapsedCounter::text(elapsed);
    case OverlayState::transcribing:
      return QStringLiteral("Transcribing…");
    case OverlayState::pasted:
      return QStringLiteral("Pasted ✓");
    case OverlayState::error:
      // Same fallback as the standard label: an empty message shows "Error".
      return errorMessage.isEmpty() ? QStringLiteral("Error") : errorMessage;
  }
  return {};
}

QColor LookPalette::labelColour(OverlayState state) {
  switch (state) {
    case OverlayState::pasted:
      return Palette::green();
    case OverlayState::error:
      return Palette::errorText();
    default:
      // Listening and transcribing share the secondary text colour.
      return Palette::textSecondary();
  }
}

}  // namespace murmelo
