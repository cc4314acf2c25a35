#pragma once

#include "settings/views/SettingsPage.h"

namespace murmelo {

struct SettingsContext;

// The push-to-talk key, hold or toggle, the minimum hold and the start sound.
class HotkeyTab : public SettingsPage {
  Q_OBJECT
 public:
  explicit HotkeyTab(const SettingsContext& context, QWidget* parent = nullptr);

  // "120 ms — short taps are ignored to prevent accidents." for 120.9.
  static QString minimumHoldDescription(double milliseconds);

 private:
  void addDesktopTrigger(const SettingsContext& context);
};

}  // namespace murmelo
