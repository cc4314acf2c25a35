/*
 * Turns a transcription record into the texts of one history row: an icon key found by matching
 * the app identifier against a fixed table of needles, the preview, the app label, and a meta line
 * joining the list time label and the duration. A second table maps icon keys to symbol names,
 * falling back to "doc" for any key it does not hold.
 */
#include "history/HistoryListItem.h"

#include <array>
#include <utility>

namespace murmelo {
namespace {

struct IconMatch {
  const char* key;
  std::array<const char*, 2> needles;  // either one matches; empty strings are skipped
};

// Entries are tried top to bottom, so an identifier containing both "slack" and "github" maps to
// "slack".
constexpr std::array iconMatches{
    IconMatch{"slack", {"slack", ""}},
    IconMatch{"mail", {"mail", ""}},
    IconMatch{"notion", {"notion", ""}},
    IconMatch{"github", {"github", ""}},
    IconMatch{"messages", {"messages", "imessage"}},
    IconMatch{"terminal", {"terminal", "iterm"}},
};

constexpr std::array<std::pair<const char*, const char*>, 6> iconSymbols{{
    {"slack", "number.square.fill"},
    {"mail", "envelope"},
    {"notion", "square.stack.fill"},
    {"github", "chevron.left.slash.chevron.right"},
    {"messages", "message"},
    {"terminal", "terminal"},
}};

}  // namespace

HistoryListItem HistoryListItem::from(const TranscriptionRecord& record, bool isSelected,
                                      const DisplayClock& clock) {
  return HistoryListItem{
      iconKey(record.appID), record.preview(), appLabel(record),
      record.listTimeLabel(clock) + QStringLiteral(" · ") + record.durationText(), isSelected};
}

QString HistoryListItem::iconKey(const std::optional<QString>& appID) {
  if (!appID) return QStringLiteral("document");
  const QString lowered = appID->toLower();
  for (const IconMatch& match : iconMatches) {
    for (const char* needle : match.needles) {
      // The *needle test skips the empty second slot; matching ignores case because the id was
      // lowered first, so "X.ITERM2" becomes "x.iterm2", hits the "iterm" needle and gives
      // "terminal".
      if (*needle && lowered.contains(QLatin1String(needle))) return QLatin1String(match.key);
    }
  }
  return QStringLiteral("document");
}

QString HistoryListItem::iconSymbol(const QString& key) {
  for (const auto& [name, symbol] : iconSymbols) {
    if (key == QLatin1String(name)) return QLatin1String(symbol);
  }
  return QStringLiteral("doc");
}

QString HistoryListItem::appLabel(const TranscriptionRecord& record) {
  return record.appName.value_or(QStringLiteral("Murmelo"));
}

}  // namespace murmelo
