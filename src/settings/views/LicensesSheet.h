#pragma once

#include "settings/ComponentLicenses.h"

#include <QDialog>
#include <vector>

namespace murmelo {

// The list of open-source components, one card each with its licence and, when it has a
// valid address, a link to its home page; shown over the settings window.
class LicensesSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 560;

  LicensesSheet(std::vector<ComponentLicense> entries, QWidget* parent = nullptr);
  // Shows the sheet over its window without blocking the caller.
  void present();

  // The link of an entry, or an invalid URL when its address is not a usable web address.
  static QUrl linkOf(const ComponentLicense& entry);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace murmelo
