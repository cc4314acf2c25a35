#pragma once

#include <QString>
#include <array>

namespace murmelo {

// The pages of the settings window, in sidebar order.
enum class SettingsTab { general, hotkey, model, audio, paste, about };

struct SettingsTabInfo {
  SettingsTab tab;
  const char* id;     // the raw value SettingsNavigator stores
  const char* title;  // the id with its first letter capitalised
};

const std::array<SettingsTabInfo, 6>& allSettingsTabs();
const SettingsTabInfo& settingsTabInfo(SettingsTab tab);
// The tab an id selects; any id that names none selects general.
SettingsTab settingsTabForID(const QString& id);

}  // namespace murmelo
