#pragma once

#include "core/OverlayState.h"

#include <QObject>
#include <QString>
#include <functional>

namespace murmelo {

// The hub of the program: turns the push-to-talk key's down and up into one dictation
// (record, transcribe, clean, paste, save) and publishes the state the overlay, the tray and
// the dropdown show. Main thread only.
//
// This header is the observable surface the windows rely on; the dictation steps and their
// collaborators are declared with the implementation.
class DictationController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  OverlayState state() const { return state_; }
  bool isOverlayVisible() const { return isOverlayVisible_; }
  bool paused() const { return paused_; }
  const QString& errorMessage() const { return errorMessage_; }
  float currentLevel() const { return currentLevel_; }

  // Each setter notifies only when the value changes.
  void setState(OverlayState state);
  void setOverlayVisible(bool visible);
  void setPaused(bool paused);
  void setErrorMessage(const QString& message);
  void setCurrentLevel(float level);

 signals:
  void stateChanged(murmelo::OverlayState state);
  void overlayVisibleChanged(bool visible);
  void pausedChanged(bool paused);
  void errorMessageChanged(const QString& message);
  void currentLevelChanged(float level);

 private:
  OverlayState state_ = OverlayState::listening;
  bool isOverlayVisible_ = false;
  bool paused_ = false;
  QString errorMessage_ = QStringLiteral("Mic permission denied");
  float currentLevel_ = 0;
};

}  // namespace murmelo
