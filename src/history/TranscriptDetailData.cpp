/*
 * Builds the detail pane's ready-made texts from a record, and turns model file names into display
 * names.
 */
#include "history/TranscriptDetailData.h"

#include "history/HistoryListItem.h"

#include <QStringList>
#include <array>
#include <utility>

namespace murmelo {

TranscriptDetailData TranscriptDetailData::from(const TranscriptionRecord& record,
                                                const DisplayClock& clock) {
  return TranscriptDetailData{HistoryListItem::appLabel(record),
                              HistoryListItem::iconKey(record.appID),
                              record.timeText(clock),
                              record.durationText(),
                              record.characters,
                              modelDisplayName(record.modelName),
                              record.text};
}

QString TranscriptDetailData::modelDisplayName(const QString& modelName) {
  static constexpr std::array<std::pair<const char*, const char*>, 5> replacements{{
      {"openai_whisper-", "Whisper "},
      {"_954MB", ""},
      {"_turbo", " Turbo"},
      {"-v3", " v3"},
      {".en", " (EN)"},
  }};
  QString name = modelName;
  // Replacements run in table order over the whole name, e.g. openai_whisper-large-v3_turbo_954MB
  // becomes Whisper large-v3_turbo_954MB, then Whisper large-v3_turbo, then Whisper large v3
  // Turbo.
  for (const auto& [from, to] : replacements) name.replace(QLatin1String(from), QLatin1String(to));
  QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // SkipEmptyParts leaves no empty piece, so piece[0] exists; only the first letter is raised,
  // giving Whisper Large V3 Turbo, and an empty name gives an empty result.
  for (QString& piece : pieces) piece[0] = piece[0].toUpper();
  return pieces.join(QLatin1Char(' '));
}

}  // namespace murmelo
