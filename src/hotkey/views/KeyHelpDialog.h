#pragma once

#include "hotkey/KeyHelp.h"

#include <QDialog>

namespace murmelo {

// One screen that explains how to let Murmelo observe the push-to-talk key in this
// session, with the command to run and a button that copies it.
class KeyHelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit KeyHelpDialog(QWidget* parent = nullptr);
  KeyHelpDialog(const KeyHelp& help, QWidget* parent = nullptr);

  static constexpr int width = 480;
};

}  // namespace murmelo
