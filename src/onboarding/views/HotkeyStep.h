#pragma once

#include "hotkey/DesktopKeyBinding.h"

#include <QWidget>

class QHBoxLayout;

namespace murmelo {

class DesktopTriggerPanel;
class CapsuleButton;
class Preferences;

// The hotkey page: the chosen push-to-talk key as a lit keycap, and one chip per key
// Murmelo supports; a chip chooses its key at once. Where the desktop binds the key, what
// it binds instead, and on GNOME the button that adds its shortcut.
class HotkeyStep : public QWidget {
  Q_OBJECT
 public:
  explicit HotkeyStep(Preferences& preferences, DesktopKeyBinding keyBinding = {},
                      QWidget* parent = nullptr);

  // The chips' texts, in order, and the chip of an option id.
  QStringList chipTexts() const;
  CapsuleButton* chip(const QString& optionID) const;
  QString keycapLabel() const { return keycapLabel_; }
  DesktopTriggerPanel& desktopTrigger() const { return *desktopTrigger_; }

 private:
  void choose(const QString& optionID);
  void showChoice();

  Preferences& preferences_;
  QWidget* panel_ = nullptr;
  QHBoxLayout* keycapRow_ = nullptr;
  QWidget* keycap_ = nullptr;
  QString keycapLabel_;
  QList<CapsuleButton*> chips_;
  DesktopTriggerPanel* desktopTrigger_ = nullptr;
};

}  // namespace murmelo
