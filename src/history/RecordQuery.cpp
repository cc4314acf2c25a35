/*
 * Keeps a copy of the store's newest-first list and re-reads it on each recordsChanged.
 */
#include "history/RecordQuery.h"

#include "history/HistoryStore.h"

namespace murmelo {

RecordQuery::RecordQuery(HistoryStore* store, QObject* parent) : QObject(parent), store_(store) {
  if (!store_) return;
  records_ = store_->fetchNewestFirst();
  connect(store_, &HistoryStore::recordsChanged, this, &RecordQuery::reload);
}

void RecordQuery::reload() {
  if (!store_) return;
  QList<TranscriptionRecord> fresh = store_->fetchNewestFirst();
  // An unchanged list emits nothing, so listeners wake only on real differences.
  if (fresh == records_) return;
  records_ = std::move(fresh);
  emit changed();
}

}  // namespace murmelo
