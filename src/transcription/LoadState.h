#pragma once

#include <QMetaType>
#include <QString>

namespace murmelo {

// Where the speech engine stands: `TranscriptionService::LoadState`. A value type; two
// states are equal when their case and payload are.
struct LoadState {
  enum class Case { downloading, failed, idle, loading, ready };

  Case kind = Case::idle;
  double progress = 0;  // downloading: fraction 0..1
  QString message;      // failed: the error's description

  static LoadState downloading(double progress) { return {Case::downloading, progress, {}}; }
  static LoadState failed(QString message) { return {Case::failed, 0, std::move(message)}; }
  static LoadState idle() { return {Case::idle, 0, {}}; }
  static LoadState loading() { return {Case::loading, 0, {}}; }
  static LoadState ready() { return {Case::ready, 0, {}}; }

  // The text shown for the state by status displays and as a dictation's error.
  QString statusText() const;

  friend bool operator==(const LoadState&, const LoadState&) = default;
};

}  // namespace murmelo

Q_DECLARE_METATYPE(murmelo::LoadState)
