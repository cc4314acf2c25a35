#pragma once

#include "settings/views/SettingsPage.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace murmelo {

class ModelDownloads;
class RestartBanner;
struct SettingsContext;

// The active model among those installed, the language hint, the decoding settings, the
// reminder that a new model needs a restart, and downloads of the models not installed yet.
class ModelTab : public SettingsPage {
  Q_OBJECT
 public:
  static constexpr const char* kLanguages[] = {"Auto-detect", "English", "Spanish", "Japanese"};

  ModelTab(const SettingsContext& context, ModelDownloads& downloads, QWidget* parent = nullptr);

  const QString& initialVariant() const { return initialVariant_; }
  bool isRestartBannerShown() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshInstalled();
  void refreshBanner();
  void showSwitchProgress();
  QWidget* makeAdvancedGroup();

  const SettingsContext& context_;
  ModelDownloads& downloads_;
  QString initialVariant_;
  RestartBanner* banner_;
  QComboBox* picker_;
  QLabel* downloading_;
  QVBoxLayout* downloadRows_;
};

}  // namespace murmelo
