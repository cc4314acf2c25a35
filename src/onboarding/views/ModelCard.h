#pragma once

#include "onboarding/OnboardingCatalogue.h"

#include <QAbstractButton>

namespace murmelo {

// One model of the walkthrough's catalogue: name, download size, a word on speed and, once
// this machine's speed is known, the wait it would add to a dictation, with the
// "RECOMMENDED" badge on the recommended one. Chosen and recommended cards are outlined in
// violet, the chosen one more thickly; an installed model says so.
class ModelCard : public QAbstractButton {
  Q_OBJECT
 public:
  ModelCard(const CatalogueEntry& entry, QWidget* parent = nullptr);

  const CatalogueEntry& entry() const { return entry_; }
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }
  void setInstalled(bool installed);
  void setRecommended(bool recommended);
  bool isRecommended() const { return recommended_; }
  // "≈1.3 s", or empty while unknown.
  void setEstimate(const QString& estimate);
  const QString& estimate() const { return estimate_; }
  // The border drawn now: its width, 0 for the plain stroke colour.
  double highlightWidth() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CatalogueEntry& entry_;
  bool chosen_ = false;
  bool installed_ = false;
  bool recommended_ = false;
  QString estimate_;
};

}  // namespace murmelo
