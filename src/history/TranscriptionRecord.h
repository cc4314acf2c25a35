#pragma once

#include "history/DisplayClock.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace murmelo {

// One dictation as kept in the history. Its record is written when the recording ends, with no
// text until the words come; a record whose transcription failed, or whose program quit before
// it ended, keeps no text and can be transcribed again. Only a transcript of the same recording
// changes a stored record.
struct TranscriptionRecord {
  QString id;  // random UUID, 36 characters, upper case, unique across the store
  QDateTime createdAt;
  QString text;
  QString audioPath;  // absolute path of the WAVE file, no URL scheme
  double durationSeconds = 0;
  qint64 characters = 0;  // user-perceived characters (grapheme clusters) of `text`
  QString modelName;
  std::optional<QString> appID;
  std::optional<QString> appName;

  static QString newID();
  static qint64 countCharacters(const QString& text);

  bool isTranscribed() const { return !text.isEmpty(); }

  // `text` trimmed, cut to 80 characters, with "…" when it was longer; "Not transcribed" for
  // a record without words.
  QString preview() const;
  // Whole seconds (halves away from zero) as "m:ss"; minutes are not capped at 59.
  QString durationText() const;
  // "today 9:41am", "yesterday 11:02pm", "mon 3:05pm" or "mar 4, 3:05pm".
  QString timeText(const DisplayClock& clock = DisplayClock::current()) const;
  // "Today", "Yesterday", "This Week" or "Earlier".
  QString dayGroup(const DisplayClock& clock = DisplayClock::current()) const;
  // The short time of a history list row: "3:42pm" today and yesterday, else the weekday.
  QString listTimeLabel(const DisplayClock& clock = DisplayClock::current()) const;

  friend bool operator==(const TranscriptionRecord&, const TranscriptionRecord&) = default;
};

// Whether a record is shown for a search text: every record for an empty text, otherwise
// those whose text contains it, ignoring case. Only the transcript text is searched.
bool matchesSearch(const TranscriptionRecord& record, const QString& searchText);

}  // namespace murmelo
