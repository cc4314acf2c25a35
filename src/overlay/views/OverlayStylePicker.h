#pragma once

#include "overlay/OverlayStyle.h"

#include <QString>
#include <QWidget>
#include <array>

namespace murmelo {

class Preferences;
class StyleCard;

// The grid of the ten overlay looks, each a card with a live preview in its listening state,
// bound to mu.general.overlayStyle: a click stores the card's style at once, and a stored
// value that names no style selects no card.
class OverlayStylePicker : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayStylePicker(Preferences& prefs, QWidget* parent = nullptr);

  // The level every preview shows: (sin(2t) + 1) × 0.25 + 0.1, t in seconds since
  // 2001-01-01 00:00 UTC, so all cards breathe together between 0.1 and 0.6.
  static float syntheticLevel(double secondsSince2001);
  static float syntheticLevelNow();

  // The card of a style, for tests and screenshots.
  StyleCard& card(OverlayStyle style) const;
  // Draws every preview at `timeSeconds` from now on, with the synthetic level of that
  // instant (still pictures, the same every time).
  void pinClock(double timeSeconds);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void select(const QString& rawValue);
  void updateGlow();

  std::array<StyleCard*, 10> cards_{};
};

// A picker over `prefs`, in the shape the settings window takes its pages' parts.
QWidget* makeOverlayStylePicker(Preferences& prefs);

}  // namespace murmelo
