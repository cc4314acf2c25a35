#pragma once

#include "settings/views/SettingsPage.h"

namespace murmelo {

class SettingsRow;
class ToggleSwitch;
struct SettingsContext;

// Start at login, the tray icon's look, the paste sound, whether and where the overlay shows,
// whether it shows the words while speaking, and the overlay style picker.
class GeneralTab : public SettingsPage {
  Q_OBJECT
 public:
  explicit GeneralTab(const SettingsContext& context, QWidget* parent = nullptr);

  static constexpr const char* kIconStyles[] = {"Waveform (animated)", "Dot", "Mic glyph"};
  static constexpr const char* kOverlayPositions[] = {"Bottom-center", "Top-center",
                                                      "Bottom-right"};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void takeUpLoginStatus();
  // The words-while-speaking row says why it is off where the loaded model cannot keep up.
  void takeUpLiveTextVerdict();
  // The overlay style cards under their heading.
  void addOverlayStyles(QWidget* picker);

  const SettingsContext& context_;
  SettingsRow* liveTextRow_ = nullptr;
};

}  // namespace murmelo
