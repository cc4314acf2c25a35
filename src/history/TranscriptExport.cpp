/*
 * Turns records into an export file. The format comes from the path's suffix, a dialog path is
 * adjusted to the chosen format, and each record gets a dated meta line before its text. The file
 * is saved through QSaveFile so it is replaced in one step.
 */
#include "history/TranscriptExport.h"

#include "history/HistoryListItem.h"

#include <QFileInfo>
#include <QSaveFile>

namespace murmelo {
namespace {

// "2026-12-13 3:42pm · Slack · 0:07"
QString metaLine(const TranscriptionRecord& record, const QTimeZone& timeZone) {
  const QDateTime local = record.createdAt.toTimeZone(timeZone);
  const QTime time = local.time();
  // Maps the 24-hour clock to 12-hour: hours 0 and 12 give 12, and 15 gives 3 with pm.
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  const QString clock =
      QString::asprintf("%d:%02d%s", hour12, time.minute(), time.hour() < 12 ? "am" : "pm");
  return local.date().toString(Qt::ISODate) + ' ' + clock + QStringLiteral(" · ") +
         HistoryListItem::appLabel(record) + QStringLiteral(" · ") + record.durationText();
}

}  // namespace

TranscriptExport::Format TranscriptExport::formatFor(const QString& path) {
  const QString lowered = path.toLower();
  return lowered.endsWith(QLatin1String(".md")) || lowered.endsWith(QLatin1String(".markdown"))
             ? Format::markdown
             : Format::plainText;
}

QString TranscriptExport::pathFor(const QString& chosenPath, Format format) {
  const QString wanted =
      format == Format::markdown ? QStringLiteral(".md") : QStringLiteral(".txt");
  const QFileInfo info(chosenPath);
  const QString suffix = info.suffix().toLower();
  // A path ending in a slash has no file name and is returned as it is.
  if (info.fileName().isEmpty()) return chosenPath;
  if (suffix.isEmpty()) return chosenPath + wanted;
  if (suffix == QLatin1String("txt") && format == Format::markdown) {
    // Drops the four characters of ".txt", whose suffix was matched case-insensitively, so
    // notes.TXT with Markdown becomes notes.md.
    return chosenPath.left(chosenPath.size() - 4) + wanted;
  }
  // Any other suffix stays: notes.log chosen with Markdown keeps its name, and formatFor then
  // reads it as plain text.
  return chosenPath;
}

QString TranscriptExport::render(const QList<TranscriptionRecord>& records, Format format,
                                 const QTimeZone& timeZone) {
  QStringList parts;
  if (format == Format::markdown) parts << QStringLiteral("# Murmelo transcripts\n");
  for (const TranscriptionRecord& record : records) {
    const QString meta = metaLine(record, timeZone);
    const QString text = record.text.trimmed();
    parts << (format == Format::markdown ? "## " + meta + "\n\n" + text + '\n'
                                         : meta + '\n' + text + '\n');
  }
  // Each part ends in its own newline and the join adds one more, so records are separated by a
  // blank line.
  return parts.join(QLatin1Char('\n'));
}

std::optional<QString> TranscriptExport::write(const QString& path,
                                               const QList<TranscriptionRecord>& records,
                                               const QTimeZone& timeZone) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.write(render(records, formatFor(path), timeZone).toUtf8());
  // commit fails if any earlier write failed, and then drops the temporary file, leaving any
  // earlier file as it was.
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}

QString TranscriptExport::suggestedName(const QList<TranscriptionRecord>& records,
                                        const QDateTime& now) {
  // A single record is named by its own local time to the minute; several records get the date of
  // now.
  if (records.size() == 1) {
    return records.first().createdAt.toLocalTime().toString(
               QStringLiteral("'transcript-'yyyy-MM-dd-HHmm")) +
           QStringLiteral(".txt");
  }
  return now.toLocalTime().toString(QStringLiteral("'transcripts-'yyyy-MM-dd")) +
         QStringLiteral(".txt");
}

}  // namespace murmelo
