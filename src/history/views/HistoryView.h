#pragma once

#include "history/TranscriptionRecord.h"
#include "platform/audio/RecordingPlayer.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QStackedWidget;

namespace murmelo {

class HistoryHeader;
class HistoryListModel;
class HistoryStore;
class Preferences;
class RecordQuery;
class Retranscription;
class TranscriptDetail;
class TranscriptionService;

// The history window's content: every stored transcript newest first in day groups, a live
// search, and the selected transcript in the detail pane with its actions (copy, play,
// re-transcribe, export, delete). It follows the store, so a dictation saved while the
// window is open appears at the top at once.
class HistoryView : public QWidget {
  Q_OBJECT
 public:
  // `player` may be null where no sound output exists; playing is then unavailable. `clock`
  // gives the moment relative times are shown against (fixed for screenshots).
  // `preferences`: the clean-up settings a re-transcribed text is cleaned with.
  HistoryView(HistoryStore& history, TranscriptionService& transcription,
              const Preferences& preferences, std::unique_ptr<RecordingPlayer> player,
              std::function<DisplayClock()> clock = &DisplayClock::current,
              QWidget* parent = nullptr);
  ~HistoryView() override;

  // Asked before a transcript is deleted; the default asks the user.
  std::function<bool(const TranscriptionRecord&)> confirmDelete;
  // Asked for the file to export to, offering a name; empty means cancelled. The default is
  // the desktop's save dialog.
  std::function<QString(const QString& suggestedName)> chooseExportFile;

  HistoryListModel& listModel() const { return *model_; }
  QLineEdit* searchField() const;
  QListView* listView() const { return list_; }
  HistoryHeader& header() const { return *header_; }
  TranscriptDetail& detail() const { return *detail_; }
  // True while the detail pane shows a transcript rather than its empty state.
  bool isShowingDetail() const;

  // The actions, as the detail pane's buttons and the export menu run them.
  void copySelected();
  void deleteSelected();
  void togglePlayback();
  void retranscribeSelected();
  void keepRetranscription();
  void exportSelected();
  void exportShown();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeListColumn();
  QWidget* makeDetailArea();
  void showSelection();
  void refreshPlayback();
  void exportRecords(const QList<TranscriptionRecord>& records);
  void showExportMenu();
  std::optional<QString> neighbourOf(const QString& id) const;
  bool askToDelete(const TranscriptionRecord& record);
  QString askForExportFile(const QString& suggestedName);

  HistoryStore& history_;
  std::function<DisplayClock()> clock_;
  RecordQuery* query_ = nullptr;
  HistoryListModel* model_ = nullptr;
  std::unique_ptr<RecordingPlayer> player_;
  Retranscription* retranscription_ = nullptr;
  HistoryHeader* header_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListView* list_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  QStackedWidget* detailStack_ = nullptr;
  TranscriptDetail* detail_ = nullptr;
  QString shownID_;        // the record the detail pane was last filled from
  QString playingPath_;    // the file being played, empty when none
  QString newTranscript_;  // the re-transcription on offer
};

}  // namespace murmelo
