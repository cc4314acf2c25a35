#pragma once

#include "hotkey/DesktopKeyBinding.h"

#include <QWidget>

class QLabel;

namespace murmelo {

class CapsuleButton;
class Preferences;

// Where the desktop binds the push-to-talk key itself: the trigger it binds for the chosen
// key, hold or toggle, why and where to change it; on GNOME without a dictation shortcut, the
// button that adds one, and the reason when GNOME would not take it. Hidden where Murmelo
// sees the chosen key itself. Follows the key and toggle-mode preferences.
class DesktopTriggerPanel : public QWidget {
  Q_OBJECT
 public:
  DesktopTriggerPanel(Preferences& preferences, DesktopKeyBinding binding,
                      QWidget* parent = nullptr);

  // Whether the panel has anything to say in this session.
  bool applies() const { return binding_.binder != DesktopTrigger::Binder::keyItself; }
  const DesktopTrigger& trigger() const { return trigger_; }
  QString line() const;
  QString error() const;
  CapsuleButton& addButton() const { return *add_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void addShortcut();

  Preferences& preferences_;
  DesktopKeyBinding binding_;
  QString boundShortcut_;  // GNOME's dictation shortcut, read when shown and after adding
  DesktopTrigger trigger_;
  QLabel* line_ = nullptr;
  QLabel* detail_ = nullptr;
  QLabel* error_ = nullptr;
  CapsuleButton* add_ = nullptr;
};

}  // namespace murmelo
