#pragma once

#include "history/TranscriptionRecord.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace murmelo {

class HistoryStore;

// The live result of "all records, newest first": re-read whenever the store changes, and
// `changed` emitted only when the list actually differs.
class RecordQuery : public QObject {
  Q_OBJECT
 public:
  explicit RecordQuery(HistoryStore* store, QObject* parent = nullptr);

  const QList<TranscriptionRecord>& records() const { return records_; }

 signals:
  void changed();

 private:
  void reload();

  QPointer<HistoryStore> store_;
  QList<TranscriptionRecord> records_;
};

}  // namespace murmelo
