/*
 * Chooses the tray icon, its tooltip and the menu's text lines from a TrayInputs snapshot, using
 * pure functions, so the controller can compare snapshots and redraw only when one differs. Pause
 * is checked before recording, and recording before the engine's load state. The user's chosen
 * idle symbol appears only when the engine is idle or ready.
 */
#include "tray/TrayStatus.h"

namespace murmelo {
namespace {

// Transcribing counts as recording here, so the red icon stays up while the words are being made;
// only statusLine tells the two apart.
bool isRecording(const TrayInputs& in) {
  return in.overlayVisible &&
         (in.state == OverlayState::listening || in.state == OverlayState::transcribing);
}

TrayIconSymbol idleSymbol(const QString& iconStyle) {
  if (iconStyle == QStringLiteral("Dot")) return TrayIconSymbol::circleFill;
  if (iconStyle == QStringLiteral("Mic glyph")) return TrayIconSymbol::micFill;
  // Any style other than the two named ones falls back to the waveform.
  return TrayIconSymbol::waveform;
}

QString tooltip(const QString& what) {
  return QStringLiteral("Murmelo — ") + what;
}

}  // namespace

TrayIconChoice TrayStatus::icon(const TrayInputs& in) {
  if (in.paused) return {TrayIconSymbol::micSlashFill, tooltip(QStringLiteral("Paused")), true};
  if (isRecording(in))
    return {TrayIconSymbol::recordCircleFill, tooltip(QStringLiteral("Recording")), false};
  switch (in.engine.kind) {
    case LoadState::Case::failed:
      // The failure's own message becomes the tooltip.
      return {TrayIconSymbol::exclamationmarkTriangleFill, tooltip(in.engine.message), true};
    case LoadState::Case::downloading:
    case LoadState::Case::loading:
      return {TrayIconSymbol::hourglass, tooltip(in.engine.statusText()), true};
    case LoadState::Case::idle:
    case LoadState::Case::ready:
      break;
  }
  // Reached for idle as well as ready, so an engine that has not started loading already shows the
  // ready tooltip.
  return {idleSymbol(in.iconStyle), tooltip(QStringLiteral("Ready (hold hotkey to dictate)")),
          true};
}

QString TrayStatus::statusLine(const TrayInputs& in) {
  const QString dot = QStringLiteral("● ");
  if (in.paused) return dot + QStringLiteral("Paused");
  if (in.overlayVisible && in.state == OverlayState::listening)
    return dot + QStringLiteral("Recording…");
  if (in.overlayVisible && in.state == OverlayState::transcribing)
    return dot + QStringLiteral("Transcribing…");
  return dot + in.engine.statusText();
}

QString TrayStatus::pauseTitle(bool paused) {
  return paused ? QStringLiteral("Resume listening") : QStringLiteral("Pause listening");
}

QString TrayStatus::keyStatusTitle(bool granted) {
  return granted ? QStringLiteral("✓ Push-to-talk key ready")
                 : QStringLiteral("Push-to-talk key not available…");
}

QString TrayStatus::accountLine(const AuthState& account) {
  if (const auto user = account.user()) return QStringLiteral("Signed in as ") + user->email;
  return QStringLiteral("Not signed in");
}

}  // namespace murmelo
