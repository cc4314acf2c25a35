#pragma once

#include "history/TranscriptionRecord.h"

#include <QString>

namespace murmelo {

// What the transcript detail pane shows of one record, as ready-made texts.
struct TranscriptDetailData {
  QString app;        // appName, or "Murmelo"
  QString appIcon;    // icon key of the app (carried, not drawn)
  QString timestamp;  // timeText, e.g. "today 3:42pm"
  QString duration;   // durationText, e.g. "0:07"
  qint64 characters = 0;
  QString model;     // modelDisplayName(modelName)
  QString fullText;  // untrimmed

  static TranscriptDetailData from(const TranscriptionRecord& record,
                                   const DisplayClock& clock = DisplayClock::current());

  // "openai_whisper-large-v3_turbo_954MB" → "Whisper Large V3 Turbo".
  static QString modelDisplayName(const QString& modelName);

  friend bool operator==(const TranscriptDetailData&, const TranscriptDetailData&) = default;
};

}  // namespace murmelo
