/*
 * Holds the one table of known preference keys, each with its stored type and optional default,
 * and the lookups over it. The table is a function-local static built on first use. preferenceKeys
 * exposes it in order, and findPreferenceKey searches it by name, returning pointers into that
 * static storage that stay valid for the rest of the program. typeOf maps a value to its type by
 * variant index, so the enum and the variant must list their types in the same order.
 */
#include "core/PreferenceKeys.h"

#include <array>

namespace murmelo {
namespace {

using T = PreferenceType;

// A function-local static is built once, on first call, so no lookup can run before the table
// exists.
const std::array<PreferenceKey, 24>& table() {
  // Rows with std::nullopt have no default, so typed reads use their own fallback. The autoPauseMs
  // and beamSize defaults are strings, so only string reads pick them up.
  static const std::array<PreferenceKey, 24> rows{{
      {keys::launchAtLogin, T::Boolean, true},
      {keys::playSoundOnPaste, T::Boolean, false},
      {keys::showOverlay, T::Boolean, true},
      {keys::iconStyle, T::String, QString("Waveform (animated)")},
      {keys::overlayPosition, T::String, QString("Bottom-center")},
      {keys::overlayStyle, T::String, QString("pill")},
      {keys::overlayLiveText, T::Boolean, true},
      {keys::hotkeyKeyID, T::String, QString("left-option")},
      {keys::hotkeyToggleMode, T::Boolean, false},
      {keys::hotkeySoundOnStart, T::Boolean, false},
      {keys::hotkeyMinHoldMs, T::Number, 120.0},
      {keys::audioNoiseSuppression, T::Boolean, true},
      {keys::audioAutoPauseMs, T::String, QString("0")},
      {keys::pasteSmartCaps, T::Boolean, true},
      {keys::pasteAutoPunct, T::Boolean, true},
      {keys::pasteTrimFillers, T::Boolean, false},
      {keys::modelVariant, T::String, QString("openai_whisper-large-v3_turbo_954MB")},
      {keys::modelLanguage, T::String, QString("Auto-detect")},
      {keys::modelTemperature, T::Number, 0.0},
      {keys::modelBeamSize, T::String, QString("5")},
      {keys::onboardingHasSeen, T::Boolean, false},
      {keys::pasteCustomReplacements, T::Data, std::nullopt},
      {keys::authCachedUser, T::Data, std::nullopt},
      {keys::authBaseURL, T::String, std::nullopt},
  }};
  return rows;
}

}  // namespace

PreferenceType typeOf(const PreferenceValue& value) {
  // Index 0 is bool, 1 double, 2 QString and 3 QByteArray, matching Boolean, Number, String and
  // Data.
  return static_cast<PreferenceType>(value.index());
}

QString typeName(PreferenceType type) {
  switch (type) {
    case T::Boolean:
      return QStringLiteral("bool");
    case T::Number:
      return QStringLiteral("number");
    case T::String:
      return QStringLiteral("string");
    case T::Data:
      return QStringLiteral("data");
  }
  // Reached only for a value outside the four enumerators, which yields an empty name.
  return {};
}

std::span<const PreferenceKey> preferenceKeys() {
  // The array converts to a span of all 24 rows in table order.
  return table();
}

const PreferenceKey* findPreferenceKey(const QString& name) {
  for (const auto& row : table()) {
    // A linear, case-sensitive scan; the first row whose name matches exactly wins.
    if (name == QLatin1String(row.name)) return &row;
  }
  return nullptr;
}

}  // namespace murmelo
