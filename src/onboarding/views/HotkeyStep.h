#pragma once

#include <QWidget>

class QHBoxLayout;

namespace murmelo {

class PillButton;
class Preferences;

// The hotkey page: the chosen push-to-talk key as a lit keycap, and one chip per key
// Murmelo supports; a chip chooses its key at once.
class HotkeyStep : public QWidget {
  Q_OBJECT
 public:
  explicit HotkeyStep(Preferences& preferences, QWidget* parent = nullptr);

  // The chips' texts, in order, and the chip of an option id.
  QStringList chipTexts() const;
  PillButton* chip(const QString& optionID) const;
  QString keycapLabel() const { return keycapLabel_; }

 private:
  void choose(const QString& optionID);
  void showChoice();

  Preferences& preferences_;
  QWidget* panel_ = nullptr;
  QHBoxLayout* keycapRow_ = nullptr;
  QWidget* keycap_ = nullptr;
  QString keycapLabel_;
  QList<PillButton*> chips_;
};

}  // namespace murmelo
