#pragma once

#include "settings/views/SettingsPage.h"

#include <QPointer>

namespace murmelo {

class CapsuleButton;
class LicensesSheet;
class SettingsRow;
struct SettingsContext;

// The program's name and version, the privacy promise, the build, the update check and the
// licences of the components it is built on.
class AboutTab : public SettingsPage {
  Q_OBJECT
 public:
  enum class UpdateStatus { idle, checking, upToDate, noChannel };

  explicit AboutTab(const SettingsContext& context, QWidget* parent = nullptr);

  UpdateStatus updateStatus() const { return updateStatus_; }
  bool showingLicenses() const { return sheet_ != nullptr && sheet_->isVisible(); }
  // Version text without build and architecture: "0.1.0", or "0.0.0" when unknown.
  static QString versionOrDefault(const QString& shortVersion);

 public slots:
  void checkForUpdates();
  void showLicenses();

 private:
  void setUpdateStatus(UpdateStatus status);

  const SettingsContext& context_;
  UpdateStatus updateStatus_ = UpdateStatus::idle;
  SettingsRow* updateRow_ = nullptr;
  CapsuleButton* updateButton_ = nullptr;
  QPointer<QWidget> sheet_;
};

}  // namespace murmelo
