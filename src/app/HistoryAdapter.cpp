/*
 * Turns the dictation controller's history calls into HistoryStore records. begin saves a record
 * at the start of a dictation and returns its id. finish looks that id up again and rewrites the
 * text, character count and model name. remove deletes the record by id.
 */
#include "app/HistoryAdapter.h"

#include "history/HistoryStore.h"

namespace murmelo {

DictationHistory::Begun HistoryAdapter::begin(const Entry& entry) {
  TranscriptionRecord record;
  // Each begin makes a fresh id, so two dictations never share a record.
  record.id = TranscriptionRecord::newID();
  record.createdAt = QDateTime::currentDateTime();
  record.text = entry.text;
  record.audioPath = entry.audioPath;
  record.durationSeconds = entry.durationSeconds;
  record.characters = TranscriptionRecord::countCharacters(entry.text);
  record.modelName = entry.modelName;
  record.appID = entry.appID;
  record.appName = entry.appName;
  // On a failed save the returned Begun has an empty id and the failure's description.
  if (auto failure = store_.save(record)) return Begun{{}, failure->description};
  return Begun{record.id, std::nullopt};
}

std::optional<QString> HistoryAdapter::finish(const QString& id, const QString& text,
                                              const QString& modelName) {
  // Deleted from History while it was transcribed: the user's choice stands.
  std::optional<TranscriptionRecord> record = store_.record(id);
  // A record missing from the store is not recreated; the reason goes back to the caller instead.
  if (!record) return QStringLiteral("the record was deleted");
  record->text = text;
  // The count is recomputed so that it matches the new text and not the text given at begin.
  record->characters = TranscriptionRecord::countCharacters(text);
  record->modelName = modelName;
  if (auto failure = store_.save(*record)) return failure->description;
  return std::nullopt;
}

void HistoryAdapter::remove(const QString& id) {
  store_.remove(id);
}

}  // namespace murmelo
