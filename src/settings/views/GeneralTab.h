#pragma once

#include "settings/views/SettingsPage.h"

namespace murmelo {

class ToggleSwitch;
struct SettingsContext;

// Start at login, the tray icon's look, the paste sound, whether and where the overlay shows,
// and the overlay style picker.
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

  const SettingsContext& context_;
};

}  // namespace murmelo
