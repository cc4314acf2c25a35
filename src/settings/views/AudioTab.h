#pragma once

#include "settings/views/SettingsPage.h"

class QLabel;

namespace murmelo {

class ElidedLabel;

struct SettingsContext;

// The input in use with a way to the desktop's sound settings, noise suppression and the
// silence auto-pause.
class AudioTab : public SettingsPage {
  Q_OBJECT
 public:
  explicit AudioTab(const SettingsContext& context, QWidget* parent = nullptr);

  QString currentDeviceName() const;
  // The device name as drawn: cut at its end where it is too long.
  QString shownDeviceName() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshDeviceName();
  void openSoundSettings();

  const SettingsContext& context_;
  ElidedLabel* deviceName_;
  QLabel* soundHelp_;
};

}  // namespace murmelo
