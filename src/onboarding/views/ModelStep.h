#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace murmelo {

class CapsuleButton;
class DownloadBar;
class ModelCard;
class ModelChoice;

// The model page: the five catalogue models as cards, and a row with the chosen model's
// download: its real progress, "installed" once it is on disk, or why it failed.
class ModelStep : public QWidget {
  Q_OBJECT
 public:
  explicit ModelStep(ModelChoice& choice, QWidget* parent = nullptr);

  ModelCard* card(const QString& id) const;
  // The download row as read: "Downloading Small…", "42%".
  QString downloadText() const;
  QString percentText() const;
  double barFraction() const;
  CapsuleButton* downloadAction() const { return action_; }

 private:
  void refresh();

  ModelChoice& choice_;
  QList<ModelCard*> cards_;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  DownloadBar* bar_ = nullptr;
  QLabel* percent_ = nullptr;
  CapsuleButton* action_ = nullptr;
};

}  // namespace murmelo
