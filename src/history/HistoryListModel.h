#pragma once

#include "history/DisplayClock.h"
#include "history/TranscriptionRecord.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace murmelo {

class RecordQuery;

// The history list as rows: a label row for each day group ("TODAY", ...) followed by the
// group's records, newest first, for the records whose text matches the search. It follows
// the live query, holds the search text and the selected record's id, and builds row texts
// only when a row is drawn, so a long history opens and filters quickly.
class HistoryListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    isGroupRole = Qt::UserRole + 1,  // bool: a day-group label row
    recordIDRole,
    metaRole,        // "Slack · 3:42pm · 0:07" parts: app name
    agoRole,         // time label · duration
    iconSymbolRole,  // symbol name of the app icon
    selectedRole,    // bool
  };

  // One day group and the ids of its records, in list order.
  struct Bucket {
    QString group;
    QStringList ids;
    friend bool operator==(const Bucket&, const Bucket&) = default;
  };

  using ClockSource = std::function<DisplayClock()>;

  explicit HistoryListModel(RecordQuery* query, ClockSource clock = &DisplayClock::current,
                            QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const QString& searchText() const { return searchText_; }
  void setSearchText(const QString& text);

  const std::optional<QString>& selectedID() const { return selectedID_; }
  void setSelectedID(std::optional<QString> id);
  // Selects the newest record when nothing is selected (the window's first showing).
  void selectNewestIfNone();
  // The selected record among all records, also when the search hides it.
  const TranscriptionRecord* selectedRecord() const;
  const TranscriptionRecord* recordWithID(const QString& id) const;

  // Every stored record, newest first, and the ones the search lets through.
  const QList<TranscriptionRecord>& allRecords() const;
  QList<TranscriptionRecord> filteredRecords() const;
  std::vector<Bucket> buckets() const;
  int rowOf(const QString& id) const;  // -1 when the record is not listed

  // Day groups are worked out once per change of the list; call this when the day may have
  // turned since (the window is shown again).
  void refreshDays();

 signals:
  // The selected id changed, or the record it names did (re-transcribed, deleted).
  void selectionChanged();
  // The stored records changed (count, texts).
  void recordsChanged();

 private:
  enum class Group { today, yesterday, thisWeek, earlier };
  struct Row {
    int record;  // index into the query's records, or -1 for a group label
    Group group;
  };

  void reloadRecords();
  void regroup();  // day groups and rows, without telling views
  void rebuildRows();
  static QString groupName(Group group);

  QPointer<RecordQuery> query_;
  ClockSource clock_;
  DisplayClock rowClock_;      // the clock the groups and row texts were made with
  std::vector<Group> groups_;  // one per record, same order as the query
  std::vector<Row> rows_;
  QString searchText_;
  std::optional<QString> selectedID_;
};

}  // namespace murmelo
