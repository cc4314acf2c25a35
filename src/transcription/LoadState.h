#pragma once

#include <QMetaType>
#include <QString>

namespace murmelo {

// Where the speech engine stands: `TranscriptionService::LoadState`. A value type; two
// states are equal when their case and payload are.
struct LoadState {
  enum class Case { downloading, failed, idle, loading, ready };

  Case kind = Case::idle;
  double progress = 0;  // downloading: fraction 0..1; ready: the next model's download, or -1
  QString message;      // failed: the error's description; ready: why the last switch failed
  // ready: the display name of the model being made ready to replace the one in use, which
  // keeps transcribing meanwhile; empty when no switch is under way.
  QString switchingTo;

  static LoadState downloading(double progress) { return {Case::downloading, progress, {}, {}}; }
  static LoadState failed(QString message) { return {Case::failed, 0, std::move(message), {}}; }
  static LoadState idle() { return {Case::idle, 0, {}, {}}; }
  static LoadState loading() { return {Case::loading, 0, {}, {}}; }
  static LoadState ready() { return {Case::ready, 0, {}, {}}; }
  // Ready, while `nextModel` loads (progress < 0) or downloads (progress 0..1).
  static LoadState switching(QString nextModel, double progress) {
    return {Case::ready, progress, {}, std::move(nextModel)};
  }
  static LoadState switchFailed(QString message) {
    return {Case::ready, 0, std::move(message), {}};
  }

  // The text shown for the state by status displays and as a dictation's error.
  QString statusText() const;

  friend bool operator==(const LoadState&, const LoadState&) = default;
};

}  // namespace murmelo

Q_DECLARE_METATYPE(murmelo::LoadState)
