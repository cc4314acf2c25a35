#pragma once

#include "settings/SettingsTab.h"

#include <QWidget>

namespace murmelo {

class SettingsNavigator;

// The heading and one button per tab; the selected tab is drawn on the brand gradient.
// Pressing a button selects its tab in the navigator.
class SettingsSidebar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 200;

  explicit SettingsSidebar(SettingsNavigator& navigator, QWidget* parent = nullptr);
  void setSelected(SettingsTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SettingsTab selected_ = SettingsTab::general;
};

}  // namespace murmelo
