#pragma once

#include "settings/views/SettingsPage.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace murmelo {

class ModelDownloads;
class RestartBanner;
class SettingsRow;
struct SettingsContext;

// The active model among those installed (either family), the language hint and decoding
// settings with what each does for that model, how far a switch of model has got, and
// downloads of the models not installed yet.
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
  void refreshOptionNotes();
  void showSwitchProgress();
  QWidget* makeAdvancedGroup();

  const SettingsContext& context_;
  ModelDownloads& downloads_;
  QString initialVariant_;
  RestartBanner* banner_;
  QComboBox* picker_;
  QLabel* downloading_;
  QVBoxLayout* downloadRows_;
  SettingsRow* languageRow_ = nullptr;
  SettingsRow* temperatureRow_ = nullptr;
  SettingsRow* beamRow_ = nullptr;
};

}  // namespace murmelo
