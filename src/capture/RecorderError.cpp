/*
 * Gives a recorder error its log text: the kind's name, then the underlying reason in parentheses
 * when there is one. The constructor builds that text once and keeps it as the string `what()`
 * returns.
 */
#include "capture/RecorderError.h"

namespace murmelo {
namespace {

QString caseName(RecorderError::Kind kind) {
  switch (kind) {
    case RecorderError::Kind::engineStartFailed:
      return QStringLiteral("engineStartFailed");
    case RecorderError::Kind::fileOpenFailed:
      return QStringLiteral("fileOpenFailed");
    case RecorderError::Kind::permissionDenied:
      return QStringLiteral("permissionDenied");
    case RecorderError::Kind::alreadyRecording:
      return QStringLiteral("alreadyRecording");
    case RecorderError::Kind::formatConverterFailed:
      return QStringLiteral("formatConverterFailed");
    case RecorderError::Kind::fileNotOpen:
      return QStringLiteral("fileNotOpen");
    case RecorderError::Kind::interrupted:
      return QStringLiteral("interrupted");
  }
  // Reached only for a value outside the enumerators, which then has an empty name.
  return {};
}

}  // namespace

RecorderError::RecorderError(Kind kind, QString underlying, std::optional<Recording> recording)
    : kind_(kind),
      underlying_(std::move(underlying)),
      recording_(std::move(recording)),
      what_(description().toStdString()) {}

QString RecorderError::description() const {
  if (underlying_.isEmpty()) return caseName(kind_);
  // For example, interrupted with "disk full" gives "interrupted(disk full)".
  return caseName(kind_) + "(" + underlying_ + ")";
}

}  // namespace murmelo
