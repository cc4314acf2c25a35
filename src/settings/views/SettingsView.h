#pragma once

#include "settings/SettingsTab.h"
#include "settings/views/SettingsContext.h"

#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace murmelo {

class ModelDownloads;
class PreferenceFileWatcher;
class SettingsSidebar;

// The settings window's content: the sidebar of tabs and the selected tab's page, 800 × 560.
// The page is built anew whenever the navigator's selection changes, so each page starts
// from the stored preferences; downloads outlive the model page for as long as the window.
class SettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 560;

  explicit SettingsView(SettingsContext context, QWidget* parent = nullptr);
  ~SettingsView() override;

  SettingsTab selectedTab() const { return shownTab_; }
  QWidget* page() const { return page_; }
  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showSelectedTab();
  std::unique_ptr<QWidget> makePage(SettingsTab tab);

  SettingsContext context_;
  std::unique_ptr<ModelDownloads> downloads_;
  std::unique_ptr<PreferenceFileWatcher> watcher_;
  SettingsSidebar* sidebar_;
  QVBoxLayout* pageSlot_;
  QWidget* page_ = nullptr;
  SettingsTab shownTab_ = SettingsTab::general;
};

}  // namespace murmelo
