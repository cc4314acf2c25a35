/*
 * Holds the selected settings tab id and signals only when it actually changes.
 */
#include "settings/SettingsNavigator.h"

namespace murmelo {

void SettingsNavigator::setSelectedTabID(const QString& id) {
  if (id == selectedTabID_) return;
  selectedTabID_ = id;
  emit selectedTabIDChanged(id);
}

}  // namespace murmelo
