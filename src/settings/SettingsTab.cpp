/*
 * Maps settings tabs to their stored ids and titles through one static table, listed in enum
 * order.
 */
#include "settings/SettingsTab.h"

namespace murmelo {

const std::array<SettingsTabInfo, 6>& allSettingsTabs() {
  static const std::array<SettingsTabInfo, 6> tabs{{
      {SettingsTab::general, "general", "General"},
      {SettingsTab::hotkey, "hotkey", "Hotkey"},
      {SettingsTab::model, "model", "Model"},
      {SettingsTab::audio, "audio", "Audio"},
      {SettingsTab::paste, "paste", "Paste"},
      {SettingsTab::about, "about", "About"},
  }};
  return tabs;
}

const SettingsTabInfo& settingsTabInfo(SettingsTab tab) {
  // Indexing by the enum's value relies on the table listing tabs in exactly the enum's order.
  return allSettingsTabs()[static_cast<size_t>(tab)];
}

SettingsTab settingsTabForID(const QString& id) {
  for (const SettingsTabInfo& info : allSettingsTabs()) {
    // The match is case-sensitive, so "About" selects nothing here and falls through to general.
    if (id == QLatin1String(info.id)) return info.tab;
  }
  return SettingsTab::general;
}

}  // namespace murmelo
