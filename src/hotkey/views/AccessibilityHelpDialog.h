#pragma once

#include "hotkey/AccessibilityHelp.h"

#include <QDialog>

namespace murmelo {

// One screen that explains how to let Murmelo observe the push-to-talk key in this
// session, with the command to run and a button that copies it.
class AccessibilityHelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AccessibilityHelpDialog(QWidget* parent = nullptr);
  AccessibilityHelpDialog(const AccessibilityHelp& help, QWidget* parent = nullptr);

  static constexpr int width = 480;
};

}  // namespace murmelo
