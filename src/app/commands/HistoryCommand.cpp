#include "app/commands/Command.h"
#include "history/HistoryStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>

namespace murmelo {
namespace {

const Command& historyCommand() {
  return *findCommand(QStringLiteral("history"));
}

QJsonValue optionalString(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject toJson(const TranscriptionRecord& record, const DisplayClock& clock) {
  return QJsonObject{
      {"id", record.id},
      {"createdAt", record.createdAt.toUTC().toString(Qt::ISODateWithMs)},
      {"text", record.text},
      {"audioPath", record.audioPath},
      {"durationSeconds", record.durationSeconds},
      {"characters", record.characters},
      {"modelName", record.modelName},
      {"appBundleID", optionalString(record.appID)},
      {"appName", optionalString(record.appName)},
      {"preview", record.preview()},
      {"durationText", record.durationText()},
      {"timeText", record.timeText(clock)},
      {"dayGroup", record.dayGroup(clock)},
  };
}

// One line per record, tab-separated so scripts can cut columns; line breaks and tabs inside
// the preview become spaces to keep one record per line.
QString toLine(const TranscriptionRecord& record, const DisplayClock& clock) {
  QString preview = record.preview();
  for (QChar& c : preview) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return QStringList{record.id,
                     record.dayGroup(clock),
                     record.timeText(clock),
                     record.durationText(),
                     record.appName.value_or("-"),
                     preview}
      .join('\t');
}

}  // namespace

int runHistoryCommand(const QStringList& arguments) {
  QStringList args = arguments;
  if (args.value(0) != "list") return printUsage(historyCommand());
  args.removeFirst();
  const bool json = args.removeAll("--json") > 0;
  QString search;
  if (const qsizetype at = args.indexOf("--search"); at >= 0) {
    if (at + 1 >= args.size()) return printUsage(historyCommand());
    search = args.at(at + 1);
    args.remove(at, 2);
  }
  if (!args.isEmpty()) return printUsage(historyCommand());

  QList<TranscriptionRecord> records;
  const QString path = HistoryStore::defaultFilePath();
  // No history yet: nothing to list, and no reason to create the database here.
  if (QFileInfo::exists(path)) {
    HistoryStore store(path);
    // A history file that cannot be used fails the listing (the store has logged why),
    // even while a fresh file beside it takes the new records.
    if (store.openFailure()) return 1;
    std::optional<HistoryStore::Failure> failure;
    records = store.fetchNewestFirst(&failure);
    if (failure) {
      std::fprintf(stderr, "murmelo: cannot read the history: %s\n",
                   qPrintable(failure->description));
      return 1;
    }
  }

  const DisplayClock clock = DisplayClock::current();
  QTextStream out(stdout);
  QJsonArray array;
  for (const TranscriptionRecord& record : records) {
    if (!matchesSearch(record, search)) continue;
    if (json) {
      array.append(toJson(record, clock));
    } else {
      out << toLine(record, clock) << "\n";
    }
  }
  if (json) out << QJsonDocument(array).toJson(QJsonDocument::Indented);
  return 0;
}

}  // namespace murmelo
