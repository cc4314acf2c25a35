#include "history/RecordQuery.h"

#include "history/Persistence.h"

namespace murmelo {

RecordQuery::RecordQuery(Persistence* store, QObject* parent) : QObject(parent), store_(store) {
  if (!store_) return;
  records_ = store_->fetchNewestFirst();
  connect(store_, &Persistence::recordsChanged, this, &RecordQuery::reload);
}

void RecordQuery::reload() {
  if (!store_) return;
  QList<TranscriptionRecord> fresh = store_->fetchNewestFirst();
  if (fresh == records_) return;
  records_ = std::move(fresh);
  emit changed();
}

}  // namespace murmelo
