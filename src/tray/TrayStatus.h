#pragma once

#include "account/AuthState.h"
#include "dictation/OverlayState.h"
#include "transcription/LoadState.h"

#include <QString>

namespace murmelo {

// What the tray shows, as a pure function of these values. The tray reads them when one of
// them may have changed and does nothing when they are the same as last shown.
struct TrayInputs {
  bool paused = false;
  bool overlayVisible = false;
  OverlayState state = OverlayState::listening;
  LoadState engine;
  QString iconStyle;  // mu.general.iconStyle
  bool keyAvailable = false;
  AuthState account;
  friend bool operator==(const TrayInputs&, const TrayInputs&) = default;
};

// The symbols the tray icon can show.
enum class TrayIconSymbol {
  micSlashFill,
  recordCircleFill,
  exclamationmarkTriangleFill,
  hourglass,
  circleFill,
  micFill,
  waveform
};

struct TrayIconChoice {
  TrayIconSymbol symbol;
  QString tooltip;
  bool followsPanelColour;  // false only for the recording icon, which keeps its red
  friend bool operator==(const TrayIconChoice&, const TrayIconChoice&) = default;
};

struct TrayStatus {
  static TrayIconChoice icon(const TrayInputs& inputs);
  // The menu's first line: "● " and what the program is doing.
  static QString statusLine(const TrayInputs& inputs);
  static QString pauseTitle(bool paused);
  static QString keyStatusTitle(bool granted);
  static QString accountLine(const AuthState& account);
};

}  // namespace murmelo
