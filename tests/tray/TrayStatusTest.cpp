// What the tray and its dropdown show for each combination of the values they follow.
#include "tray/DropdownStatus.h"
#include "tray/TrayStatus.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Baseline inputs where only the icon style is set and every other field keeps its default. Each
// case below starts from a fresh copy.
TrayInputs idle() {
  TrayInputs in;
  in.iconStyle = QStringLiteral("Waveform (animated)");
  return in;
}

// Each case edits idle() inputs. A null tooltip means only the symbol and colour rule are checked.
// Rules run in order: pause beats a visible overlay, a visible overlay beats the engine, and
// pasted or error overlays fall through to the engine state.
TEST(TrayStatus, IconAndTooltipTakeTheFirstRuleThatHolds) {
  struct Case {
    const char* what;
    std::function<void(TrayInputs&)> set;
    TrayIconSymbol symbol;
    const char* tooltip;
  } cases[] = {
      {"idle", [](TrayInputs&) {}, TrayIconSymbol::waveform,
       "Murmelo — Ready (hold hotkey to dictate)"},
      {"absent style", [](TrayInputs& in) { in.iconStyle.clear(); }, TrayIconSymbol::waveform,
       nullptr},
      {"dot", [](TrayInputs& in) { in.iconStyle = QStringLiteral("Dot"); },
       TrayIconSymbol::circleFill, nullptr},
      {"mic", [](TrayInputs& in) { in.iconStyle = QStringLiteral("Mic glyph"); },
       TrayIconSymbol::micFill, nullptr},
      {"unknown style", [](TrayInputs& in) { in.iconStyle = QStringLiteral("dot"); },
       TrayIconSymbol::waveform, nullptr},
      {"paused while recording", [](TrayInputs& in) { in.paused = in.overlayVisible = true; },
       TrayIconSymbol::micSlashFill, "Murmelo — Paused"},
      {"recording", [](TrayInputs& in) { in.overlayVisible = true; },
       TrayIconSymbol::recordCircleFill, "Murmelo — Recording"},
      {"transcribing",
       [](TrayInputs& in) {
         // Transcribing with the overlay visible keeps the recording symbol, as listening does.
         in.overlayVisible = true;
         in.state = OverlayState::transcribing;
       },
       TrayIconSymbol::recordCircleFill, nullptr},
      {"listening, overlay hidden", [](TrayInputs& in) { in.state = OverlayState::listening; },
       TrayIconSymbol::waveform, nullptr},
      {"pasted falls through to the engine",
       [](TrayInputs& in) {
         // Pasted does not count as recording, so the ready engine decides, giving the waveform.
         in.overlayVisible = true;
         in.state = OverlayState::pasted;
         in.engine = LoadState::ready();
       },
       TrayIconSymbol::waveform, nullptr},
      {"engine failed",
       [](TrayInputs& in) {
         // The engine's failure message is what the tooltip shows after the app name.
         in.overlayVisible = true;
         in.state = OverlayState::error;
         in.engine = LoadState::failed(QStringLiteral("No model"));
       },
       TrayIconSymbol::exclamationmarkTriangleFill, "Murmelo — No model"},
      {"loading", [](TrayInputs& in) { in.engine = LoadState::loading(); },
       TrayIconSymbol::hourglass, "Murmelo — Loading model…"},
      {"downloading", [](TrayInputs& in) { in.engine = LoadState::downloading(0.42); },
       TrayIconSymbol::hourglass, nullptr},
  };
  for (const Case& c : cases) {
    TrayInputs in = idle();
    c.set(in);
    const TrayIconChoice icon = TrayStatus::icon(in);
    EXPECT_EQ(icon.symbol, c.symbol) << c.what;
    if (c.tooltip) {
      EXPECT_EQ(icon.tooltip, QString::fromUtf8(c.tooltip)) << c.what;
    }
    // Every symbol except the recording one follows the panel colour.
    EXPECT_EQ(icon.followsPanelColour, c.symbol != TrayIconSymbol::recordCircleFill) << c.what;
  }
  // The downloading tooltip is compared with the engine's own statusText, so the progress wording
  // is not fixed here.
  TrayInputs downloading = idle();
  downloading.engine = LoadState::downloading(0.42);
  EXPECT_EQ(TrayStatus::icon(downloading).tooltip,
            QStringLiteral("Murmelo — ") + downloading.engine.statusText());
}

// The status line keeps the icon's order of rules. With idle inputs the default engine reads "Not
// loaded", and a failure shows its message after "Failed: ".
TEST(TrayStatus, StatusLineAccountLineAndTitles) {
  struct Case {
    std::function<void(TrayInputs&)> set;
    QString line;
  } cases[] = {
      {[](TrayInputs&) {}, QStringLiteral("● Not loaded")},
      {[](TrayInputs& in) { in.paused = in.overlayVisible = true; }, QStringLiteral("● Paused")},
      {[](TrayInputs& in) { in.overlayVisible = true; }, QStringLiteral("● Recording…")},
      {[](TrayInputs& in) {
         in.overlayVisible = true;
         in.state = OverlayState::transcribing;
       },
       QStringLiteral("● Transcribing…")},
      {[](TrayInputs& in) {
         in.overlayVisible = true;
         in.state = OverlayState::pasted;
         // A pasted overlay defers to the engine, which is ready, so the line reads "● Ready".
         in.engine = LoadState::ready();
       },
       QStringLiteral("● Ready")},
      {[](TrayInputs& in) {
         in.overlayVisible = true;
         in.state = OverlayState::error;
         in.engine = LoadState::failed(QStringLiteral("x"));
       },
       QStringLiteral("● Failed: x")},
  };
  for (const Case& c : cases) {
    TrayInputs in = idle();
    c.set(in);
    EXPECT_EQ(TrayStatus::statusLine(in), c.line);
  }
  // Only the signed-in state names an email; both signed out and a sent code read "Not signed in".
  EXPECT_EQ(TrayStatus::accountLine(AuthState::signedOut()), QStringLiteral("Not signed in"));
  EXPECT_EQ(TrayStatus::accountLine(AuthState::codeSent(QStringLiteral("a@b.co"))),
            QStringLiteral("Not signed in"));
  AuthUser user;
  user.email = QStringLiteral("ada@example.com");
  EXPECT_EQ(TrayStatus::accountLine(AuthState::signedIn(user)),
            QStringLiteral("Signed in as ada@example.com"));
  EXPECT_EQ(TrayStatus::pauseTitle(true), QStringLiteral("Resume listening"));
  EXPECT_EQ(TrayStatus::pauseTitle(false), QStringLiteral("Pause listening"));
  EXPECT_EQ(TrayStatus::keyStatusTitle(true), QStringLiteral("✓ Push-to-talk key ready"));
  EXPECT_EQ(TrayStatus::keyStatusTitle(false), QStringLiteral("Push-to-talk key not available…"));
}

// Only a visible overlay in the listening state reads as recording. Transcribing and a hidden
// overlay both fall back to the green breathing look, and pause outranks them all.
TEST(DropdownStatus, ToneLabelAndMotionPerState) {
  using Tone = DropdownStatus::Tone;
  using Motion = DropdownStatus::Motion;
  struct Case {
    DropdownStatus status;
    Tone tone;
    const char* label;
    Motion motion;
  } cases[] = {
      {{true, true, OverlayState::listening}, Tone::amber, "Paused", Motion::idle},
      {{false, true, OverlayState::listening}, Tone::violetLight, "Recording…", Motion::listening},
      {{false, true, OverlayState::transcribing},
       Tone::green,
       "Hold to dictate",
       Motion::breathing},
      {{false, false, OverlayState::listening}, Tone::green, "Hold to dictate", Motion::breathing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.tone(), c.tone) << c.label;
    EXPECT_EQ(c.status.label(), QString::fromUtf8(c.label));
    EXPECT_EQ(c.status.motion(), c.motion) << c.label;
  }
}

// Ages are rounded down to the largest whole unit, and zero or future times clamp to 1s. For
// example, 90000 seconds is 25 hours, shown as 1d, while 86399 seconds stays 23h.
TEST(DropdownStatus, RelativeAgeUsesTheLargestWholeUnit) {
  const QDateTime now(QDate(2026, 3, 4), QTime(12, 0));
  struct Case {
    qint64 secondsAgo;
    const char* text;
  } cases[] = {{30, "30s"},   {0, "1s"},    {-20, "1s"},    {59, "59s"},   {60, "1m"},
               {3599, "59m"}, {3600, "1h"}, {86399, "23h"}, {90000, "1d"}, {86400 * 9, "9d"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DropdownStatus::relativeAge(now.addSecs(-c.secondsAgo), now),
              QString::fromLatin1(c.text))
        << c.secondsAgo;
  }
}

}  // namespace
}  // namespace murmelo
