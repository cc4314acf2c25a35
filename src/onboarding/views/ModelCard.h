#pragma once

#include "onboarding/OnboardingCatalogue.h"

#include <QAbstractButton>

namespace murmelo {

// One model of the walkthrough's catalogue: name, download size and a word on speed, with
// the "RECOMMENDED" badge on the recommended one. Chosen and recommended cards are outlined
// in violet, the chosen one more thickly; an installed model says so.
class ModelCard : public QAbstractButton {
  Q_OBJECT
 public:
  ModelCard(const CatalogueEntry& entry, QWidget* parent = nullptr);

  const CatalogueEntry& entry() const { return entry_; }
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }
  void setInstalled(bool installed);
  bool isRecommended() const;
  // The border drawn now: its width, 0 for the plain stroke colour.
  double highlightWidth() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const CatalogueEntry& entry_;
  bool chosen_ = false;
  bool installed_ = false;
};

}  // namespace murmelo
