#pragma once

#include "history/TranscriptionRecord.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace murmelo {

// Writes transcripts to a text file the user chose: plain text, or Markdown with a heading
// per transcript. Each transcript carries its date, app and length, written out in full
// (a relative "today" would be wrong by the time the file is read).
class TranscriptExport {
 public:
  enum class Format { plainText, markdown };

  // Markdown for a ".md" or ".markdown" name, plain text for anything else.
  static Format formatFor(const QString& path);
  // The path to write when the user picked `format` in the save dialog: the suggested ".txt"
  // (or no suffix) becomes that format's; a suffix the user typed otherwise stays.
  static QString pathFor(const QString& chosenPath, Format format);
  static QString render(const QList<TranscriptionRecord>& records, Format format,
                        const QTimeZone& timeZone = QTimeZone::systemTimeZone());
  // Writes the file in one step (a failed write leaves any earlier file untouched). Returns
  // the reason when it could not be written.
  static std::optional<QString> write(const QString& path,
                                      const QList<TranscriptionRecord>& records,
                                      const QTimeZone& timeZone = QTimeZone::systemTimeZone());
  // A file name to offer: "transcript-2026-12-13-1542.txt" or "transcripts-2026-12-13.txt".
  static QString suggestedName(const QList<TranscriptionRecord>& records, const QDateTime& now);
};

}  // namespace murmelo
