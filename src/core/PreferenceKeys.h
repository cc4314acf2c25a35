#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>
#include <variant>

namespace murmelo {

enum class PreferenceType { Boolean, Number, String, Data };

// A stored preference value; the alternative held is its type.
using PreferenceValue = std::variant<bool, double, QString, QByteArray>;

PreferenceType typeOf(const PreferenceValue& value);
QString typeName(PreferenceType type);

// One row of the table of every key the program reads or writes.
struct PreferenceKey {
  const char* name;
  PreferenceType type;
  std::optional<PreferenceValue> defaultValue;  // absent: the key has no default
};

// Key names, so code never spells a key twice.
namespace keys {
inline constexpr char launchAtLogin[] = "mu.general.launchAtLogin";
inline constexpr char playSoundOnPaste[] = "mu.general.playSoundOnPaste";
inline constexpr char showOverlay[] = "mu.general.showOverlay";
inline constexpr char iconStyle[] = "mu.general.iconStyle";
inline constexpr char overlayPosition[] = "mu.general.overlayPosition";
inline constexpr char overlayStyle[] = "mu.general.overlayStyle";
// Words beside the overlay while the key is held, where the machine keeps up.
inline constexpr char overlayLiveText[] = "mu.general.overlayLiveText";
inline constexpr char hotkeyKeyID[] = "mu.hotkey.keyID";
inline constexpr char hotkeyToggleMode[] = "mu.hotkey.toggleMode";
inline constexpr char hotkeySoundOnStart[] = "mu.hotkey.soundOnStart";
inline constexpr char hotkeyMinHoldMs[] = "mu.hotkey.minHoldMs";
inline constexpr char audioNoiseSuppression[] = "mu.audio.noiseSuppression";
inline constexpr char audioAutoPauseMs[] = "mu.audio.autoPauseMs";
inline constexpr char pasteSmartCaps[] = "mu.paste.smartCaps";
inline constexpr char pasteAutoPunct[] = "mu.paste.autoPunct";
inline constexpr char pasteTrimFillers[] = "mu.paste.trimFillers";
inline constexpr char modelVariant[] = "mu.model.variant";
inline constexpr char modelLanguage[] = "mu.model.language";
inline constexpr char modelTemperature[] = "mu.model.temperature";
inline constexpr char modelBeamSize[] = "mu.model.beamSize";
inline constexpr char onboardingHasSeen[] = "mu.onboarding.hasSeen";
inline constexpr char pasteCustomReplacements[] = "mu.paste.customReplacements";
inline constexpr char authCachedUser[] = "mu.auth.cachedUser";
inline constexpr char authBaseURL[] = "mu.auth.baseURL";
// The base URL of the server that issued the stored session token.
inline constexpr char authTokenServer[] = "mu.auth.tokenServer";
}  // namespace keys

// Every key, in the order settings are listed to the user.
std::span<const PreferenceKey> preferenceKeys();

// The table row for `name`, or nullptr for a key the program does not know.
const PreferenceKey* findPreferenceKey(const QString& name);

}  // namespace murmelo
