#pragma once

#include "settings/views/SettingsPage.h"

class QLabel;

namespace murmelo {

struct SettingsContext;

// The input in use with a way to the desktop's sound settings, noise suppression and the
// silence auto-pause.
class AudioTab : public SettingsPage {
  Q_OBJECT
 public:
  explicit AudioTab(const SettingsContext& context, QWidget* parent = nullptr);

  QString currentDeviceName() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshDeviceName();

  const SettingsContext& context_;
  QLabel* deviceName_;
};

}  // namespace murmelo
