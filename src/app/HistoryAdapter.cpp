#include "app/HistoryAdapter.h"

#include "history/Persistence.h"

namespace murmelo {

std::optional<QString> HistoryAdapter::save(const Entry& entry) {
  TranscriptionRecord record;
  record.id = TranscriptionRecord::newID();
  record.createdAt = QDateTime::currentDateTime();
  record.text = entry.text;
  record.audioPath = entry.audioPath;
  record.durationSeconds = entry.durationSeconds;
  record.characters = TranscriptionRecord::countCharacters(entry.text);
  record.modelName = entry.modelName;
  record.appBundleID = entry.appBundleID;
  record.appName = entry.appName;
  if (auto failure = store_.insert(record)) return failure->description;
  return std::nullopt;
}

}  // namespace murmelo
