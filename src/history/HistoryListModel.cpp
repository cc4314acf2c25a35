/*
 * Presents the live record query as a flat Qt list model of group label rows and record rows. Each
 * change of the record list recomputes one day group per record against a clock snapshot, then
 * rebuilds the rows from those groups and the search text; a search change only rebuilds the rows.
 * Rows hold indices into the query's record list, so groups_ and rows_ must be rebuilt whenever
 * that list changes. The selection is kept by id, so it survives regrouping and filtering; row
 * texts are made on demand in data() from the snapshot clock.
 */
#include "history/HistoryListModel.h"

#include "history/HistoryListItem.h"
#include "history/RecordQuery.h"

namespace murmelo {
namespace {

// Lets allRecords return a reference when no query was given or the QPointer has gone null.
const QList<TranscriptionRecord> noRecords;

}  // namespace

HistoryListModel::HistoryListModel(RecordQuery* query, ClockSource clock, QObject* parent)
    : QAbstractListModel(parent), query_(query), clock_(std::move(clock)) {
  if (query_) connect(query_, &RecordQuery::changed, this, &HistoryListModel::reloadRecords);
  // Groups and rows are built before any view attaches, so no reset needs announcing here.
  regroup();
}

const QList<TranscriptionRecord>& HistoryListModel::allRecords() const {
  return query_ ? query_->records() : noRecords;
}

QString HistoryListModel::groupName(Group group) {
  switch (group) {
    case Group::today:
      return QStringLiteral("Today");
    case Group::yesterday:
      return QStringLiteral("Yesterday");
    case Group::thisWeek:
      return QStringLiteral("This Week");
    case Group::earlier:
      return QStringLiteral("Earlier");
  }
  return {};
}

void HistoryListModel::refreshDays() {
  beginResetModel();
  regroup();
  endResetModel();
}

// Groups depend only on where a record's time falls against three instants of the clock's
// calendar, so a long history is grouped with comparisons instead of a calendar
// conversion per record.
void HistoryListModel::regroup() {
  rowClock_ = clock_();
  const QDateTime now = rowClock_.now.toTimeZone(rowClock_.timeZone);
  const qint64 todayStart =
      QDateTime(now.date(), QTime(0, 0), rowClock_.timeZone).toMSecsSinceEpoch();
  const qint64 yesterdayStart =
      QDateTime(now.date().addDays(-1), QTime(0, 0), rowClock_.timeZone).toMSecsSinceEpoch();
  // weekAgo is the exact moment seven days back, not a midnight: at Thursday 15:00, a record from
  // the previous Thursday at 16:00 is thisWeek, and one at 14:00 is earlier.
  const qint64 weekAgo = now.addDays(-7).toMSecsSinceEpoch();
  const QList<TranscriptionRecord>& records = allRecords();
  groups_.clear();
  groups_.reserve(records.size());
  for (const TranscriptionRecord& record : records) {
    const qint64 created = record.createdAt.toMSecsSinceEpoch();
    // Bounds are tested from newest to oldest, so the first one met decides; records dated after
    // now also count as today.
    if (created >= todayStart) {
      groups_.push_back(Group::today);
    } else if (created >= yesterdayStart) {
      groups_.push_back(Group::yesterday);
    } else if (created > weekAgo) {
      groups_.push_back(Group::thisWeek);
    } else {
      groups_.push_back(Group::earlier);
    }
  }
  rebuildRows();
}

void HistoryListModel::reloadRecords() {
  refreshDays();
  emit recordsChanged();
  emit selectionChanged();
}

// Records are newest first, so each group's records are contiguous; a label row goes before
// the first record of each group that has any.
void HistoryListModel::rebuildRows() {
  rows_.clear();
  const QList<TranscriptionRecord>& records = allRecords();
  std::optional<Group> current;
  for (int i = 0; i < records.size(); ++i) {
    if (!matchesSearch(records[i], searchText_)) continue;
    // A label is added only in front of a shown record, so a group whose records the search hides
    // entirely gets no label row.
    if (current != groups_[i]) {
      current = groups_[i];
      rows_.push_back(Row{-1, groups_[i]});
    }
    rows_.push_back(Row{i, groups_[i]});
  }
}

void HistoryListModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  beginResetModel();
  searchText_ = text;
  rebuildRows();
  endResetModel();
}

void HistoryListModel::setSelectedID(std::optional<QString> id) {
  if (id == selectedID_) return;
  // Rows are looked up before and after the change so both the old and the new row repaint; -1
  // (hidden by the search or absent) is skipped.
  const int before = selectedID_ ? rowOf(*selectedID_) : -1;
  selectedID_ = std::move(id);
  const int after = selectedID_ ? rowOf(*selectedID_) : -1;
  for (int row : {before, after}) {
    if (row >= 0) emit dataChanged(index(row), index(row), {selectedRole});
  }
  // Emitted even when neither row is listed, since selectedRecord still finds a record the search
  // hides.
  emit selectionChanged();
}

void HistoryListModel::selectNewestIfNone() {
  if (!selectedID_ && !allRecords().isEmpty()) setSelectedID(allRecords().first().id);
}

const TranscriptionRecord* HistoryListModel::recordWithID(const QString& id) const {
  for (const TranscriptionRecord& record : allRecords()) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

const TranscriptionRecord* HistoryListModel::selectedRecord() const {
  return selectedID_ ? recordWithID(*selectedID_) : nullptr;
}

QList<TranscriptionRecord> HistoryListModel::filteredRecords() const {
  QList<TranscriptionRecord> shown;
  for (const Row& row : rows_) {
    if (row.record >= 0) shown.append(allRecords()[row.record]);
  }
  return shown;
}

std::vector<HistoryListModel::Bucket> HistoryListModel::buckets() const {
  std::vector<Bucket> buckets;
  for (const Row& row : rows_) {
    if (row.record < 0) {
      // A label row always precedes its records in rows_, so back() exists whenever a record row
      // arrives.
      buckets.push_back(Bucket{groupName(row.group), {}});
    } else {
      buckets.back().ids.append(allRecords()[row.record].id);
    }
  }
  return buckets;
}

int HistoryListModel::rowOf(const QString& id) const {
  for (int i = 0; i < int(rows_.size()); ++i) {
    if (rows_[i].record >= 0 && allRecords()[rows_[i].record].id == id) return i;
  }
  return -1;
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

Qt::ItemFlags HistoryListModel::flags(const QModelIndex& index) const {
  // Label rows are enabled but not selectable, so selection in views passes over them.
  if (!index.isValid() || rows_[index.row()].record < 0) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const Row& row = rows_[index.row()];
  if (row.record < 0) {
    if (role == isGroupRole) return true;
    if (role == Qt::DisplayRole) return groupName(row.group).toUpper();
    return {};
  }
  const TranscriptionRecord& record = allRecords()[row.record];
  switch (role) {
    case isGroupRole:
      return false;
    case recordIDRole:
      return record.id;
    case selectedRole:
      return selectedID_ == record.id;
    case Qt::ToolTipRole:
      return record.text.trimmed().left(500);
    default:
      break;
  }
  // Roles that need formatted texts build a HistoryListItem on each call, using rowClock_ so the
  // time labels agree with the day groups; isSelected is passed as false because selectedRole is
  // answered above.
  const HistoryListItem item = HistoryListItem::from(record, false, rowClock_);
  switch (role) {
    case Qt::DisplayRole:
      return item.text;
    case metaRole:
      return item.meta;
    case agoRole:
      return item.ago;
    case iconSymbolRole:
      return HistoryListItem::iconSymbol(item.icon);
    default:
      return {};
  }
}

}  // namespace murmelo
