/*
 * Assembles the history window: a header strip, a fixed-width column with a search field above
 * either the record list or an empty message, and a detail pane that shows either the selected
 * record or a placeholder. HistoryListModel holds the query results, the search text and the
 * selected id; the view follows its selectionChanged and recordsChanged signals and otherwise acts
 * on the model's selected record. shownID_ remembers which record the detail pane shows, so the
 * pending retranscription, the panel and playback are reset only when the selection really moves,
 * and results that arrive for a record no longer shown are dropped. Failures in deleting, playing,
 * retranscribing and exporting appear as notices in the detail pane.
 */
#include "history/views/HistoryView.h"

#include "core/Log.h"
#include "ui/Palette.h"
#include "history/HistoryListModel.h"
#include "history/HistoryStore.h"
#include "history/RecordQuery.h"
#include "platform/audio/RecordingPlayer.h"
#include "history/Retranscription.h"
#include "history/TranscriptExport.h"
#include "history/views/EmptyState.h"
#include "history/views/HistoryHeader.h"
#include "history/views/HistoryListDelegate.h"
#include "history/views/SearchField.h"
#include "history/views/TranscriptDetail.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace murmelo {
namespace {

constexpr int kListWidth = 360;

// Set on the whole view, so it styles the scroll bars of both the list and the detail scroll area;
// zero-height add and sub lines remove the arrow buttons.
const QString kScrollBarStyle = QStringLiteral(
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
    "QScrollBar::handle:vertical { background: rgba(255,255,255,0.14); border-radius: 3px;"
    " min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedWidth(1);
  // Auto-fill makes the widget paint its Window colour, which is all the one-pixel line consists
  // of.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Palette::stroke());
  line->setPalette(palette);
  return line;
}

}  // namespace

HistoryView::HistoryView(HistoryStore& history, TranscriptionService& transcription,
                         const Preferences& preferences, std::unique_ptr<RecordingPlayer> player,
                         std::function<DisplayClock()> clock, QWidget* parent)
    : QWidget(parent), history_(history), clock_(std::move(clock)), player_(std::move(player)) {
  // Order matters: the model needs the query, and makeListColumn below gives model_ to the list
  // and to the search connection, so both must exist first.
  query_ = history_.allRecordsNewestFirst(this);
  model_ = new HistoryListModel(query_, clock_, this);
  retranscription_ = new Retranscription(transcription, history_, preferences, this);

  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Palette::backgroundRaised());
  palette.setColor(QPalette::Base, Palette::backgroundRaised());
  palette.setColor(QPalette::WindowText, Palette::textPrimary());
  palette.setColor(QPalette::Text, Palette::textPrimary());
  setPalette(palette);
  setStyleSheet(kScrollBarStyle);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new HistoryHeader(this);
  column->addWidget(header_);
  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  body->addWidget(makeListColumn());
  body->addWidget(divider(this));
  body->addWidget(makeDetailArea(), 1);
  column->addLayout(body, 1);

  connect(model_, &HistoryListModel::selectionChanged, this, &HistoryView::showSelection);
  // Keeps the header count and the list stack page in step with the records; page 1 is the empty
  // message and page 0 the list.
  connect(model_, &HistoryListModel::recordsChanged, this, [this] {
    header_->setCount(model_->allRecords().size());
    listStack_->setCurrentIndex(model_->allRecords().isEmpty() ? 1 : 0);
  });
  connect(retranscription_, &Retranscription::finished, this,
          [this](const QString& id, const QString& text, const QString& modelName) {
            // A result for a record that is no longer shown is ignored; the text is kept in
            // newTranscript_ so that keepRetranscription can save it.
            if (id != shownID_) return;
            newTranscript_ = text;
            detail_->showRetranscribed(text, TranscriptDetailData::modelDisplayName(modelName));
          });
  connect(retranscription_, &Retranscription::failed, this,
          [this](const QString& id, const QString& message) {
            // A failure message is likewise shown only when it concerns the record on screen.
            if (id == shownID_) detail_->showNotice(message);
          });
  if (player_) {
    // Clearing playingPath_ makes refreshPlayback show the play button as stopped.
    connect(player_.get(), &RecordingPlayer::stopped, this, [this] {
      playingPath_.clear();
      refreshPlayback();
    });
  }
  // Sets the starting header, list page and detail pane the same way the handlers above do for
  // later changes.
  header_->setCount(model_->allRecords().size());
  listStack_->setCurrentIndex(model_->allRecords().isEmpty() ? 1 : 0);
  showSelection();
}

HistoryView::~HistoryView() {
  // Playback is stopped here, before player_ itself is destroyed with the other members.
  if (player_) player_->stop();
}

QWidget* HistoryView::makeListColumn() {
  auto* listColumn = new QWidget(this);
  listColumn->setFixedWidth(kListWidth);
  auto* layout = new QVBoxLayout(listColumn);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* field = new SearchField(listColumn);
  // search_ is kept for searchField(); every text change goes straight to the model's filter.
  search_ = field->lineEdit();
  auto* fieldBox = new QVBoxLayout;
  fieldBox->setContentsMargins(16, 16, 16, 12);
  fieldBox->addWidget(field);
  layout->addLayout(fieldBox);
  connect(search_, &QLineEdit::textChanged, model_, &HistoryListModel::setSearchText);

  list_ = new QListView(listColumn);
  list_->setModel(model_);
  list_->setItemDelegate(new HistoryListDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAttribute(Qt::WA_TranslucentBackground);
  // Group rows and transcript rows differ in height, so uniform item sizes must stay off.
  list_->setUniformItemSizes(false);
  list_->setLayoutMode(QListView::Batched);
  // Clicks and keyboard moves both select by record id; group rows carry an empty id and leave the
  // selection unchanged.
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const QString id = index.data(HistoryListModel::recordIDRole).toString();
    if (!id.isEmpty()) model_->setSelectedID(id);
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QString id = current.data(HistoryListModel::recordIDRole).toString();
            if (!id.isEmpty()) model_->setSelectedID(id);
          });

  // An empty list may only mean that the history file is set aside: then say so, and where.
  const QString notice = history_.setAsideNotice();
  auto* empty =
      notice.isEmpty()
          ? new EmptyState(QStringLiteral("mic.slash"), 28, QStringLiteral("No transcripts yet."),
                           QStringLiteral("Hold Left Alt anywhere and speak."), 12, listColumn)
          : new EmptyState(QStringLiteral("exclamationmark.triangle"), 28,
                           QStringLiteral("History file unavailable"), notice, 12, listColumn);
  auto* emptyBox = new QWidget(listColumn);
  auto* emptyLayout = new QVBoxLayout(emptyBox);
  // The 60 extra points push the message down from the top, and the stretch below keeps it from
  // centring vertically.
  emptyLayout->setContentsMargins(16, 16 + 60, 16, 16);
  emptyLayout->addWidget(empty);
  emptyLayout->addStretch(1);

  // Page 0 is the list and page 1 the empty message, matching the indices set on record changes.
  listStack_ = new QStackedWidget(listColumn);
  listStack_->addWidget(list_);
  listStack_->addWidget(emptyBox);
  layout->addWidget(listStack_, 1);
  return listColumn;
}

QWidget* HistoryView::makeDetailArea() {
  // Created without a parent; setWidget hands it to the scroll area, which then owns it.
  detail_ = new TranscriptDetail;
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(detail_);
  // A resizable widget follows the viewport's width, so with horizontal scrolling off long text
  // wraps instead.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  detail_->setAutoFillBackground(false);

  auto* empty = new QWidget(this);
  auto* centred = new QVBoxLayout(empty);
  centred->addStretch(1);
  centred->addWidget(new EmptyState(QStringLiteral("mic.slash"), 32,
                                    QStringLiteral("Your dictations appear here."),
                                    QStringLiteral("Nothing is synced or uploaded."), 8, empty));
  centred->addStretch(1);
  detailStack_ = new QStackedWidget(this);
  detailStack_->addWidget(scroll);
  // Page 0 is the record detail and page 1 the placeholder; isShowingDetail reads this order.
  detailStack_->addWidget(empty);

  connect(detail_, &TranscriptDetail::copyClicked, this, &HistoryView::copySelected);
  connect(detail_, &TranscriptDetail::deleteClicked, this, &HistoryView::deleteSelected);
  connect(detail_, &TranscriptDetail::playClicked, this, &HistoryView::togglePlayback);
  connect(detail_, &TranscriptDetail::retranscribeClicked, this,
          &HistoryView::retranscribeSelected);
  connect(detail_, &TranscriptDetail::keepClicked, this, &HistoryView::keepRetranscription);
  connect(detail_, &TranscriptDetail::discardClicked, this, [this] {
    // Dropping the pending result and clearing the panel leaves the stored transcript unchanged.
    retranscription_->discard();
    detail_->clearPanel();
  });
  connect(detail_, &TranscriptDetail::exportClicked, this, &HistoryView::showExportMenu);
  return detailStack_;
}

QLineEdit* HistoryView::searchField() const {
  return search_;
}

bool HistoryView::isShowingDetail() const {
  return detailStack_->currentIndex() == 0;
}

void HistoryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Day labels are recomputed whenever the window is shown, since "today" may have become
  // "yesterday" while it was hidden.
  model_->refreshDays();
  model_->selectNewestIfNone();
}

// Fills the detail pane from the selected record, which may have changed underneath (a new
// transcript kept) or gone (deleted).
void HistoryView::showSelection() {
  const TranscriptionRecord* record = model_->selectedRecord();
  const QString id = record ? record->id : QString();
  // Runs only when another record (or none) becomes selected; a change to the same record, such as
  // a kept transcript, keeps the panel and any playback.
  if (id != shownID_) {
    retranscription_->discard();
    detail_->clearPanel();
    if (player_ && player_->isPlaying()) player_->stop();
    shownID_ = id;
  }
  detailStack_->setCurrentIndex(record ? 0 : 1);
  if (!record) return;
  // The data is rebuilt every time, so a record changed underneath shows its new text.
  detail_->setData(TranscriptDetailData::from(*record, clock_()));
  refreshPlayback();
  const int row = model_->rowOf(id);
  // rowOf gives -1 for a record hidden by the search, and then the list is not scrolled.
  if (row >= 0) list_->scrollTo(model_->index(row));
}

void HistoryView::refreshPlayback() {
  const TranscriptionRecord* record = model_->selectedRecord();
  if (!record) return;
  // Three states: no audio output at all, the recording file gone, or playable, with the button
  // shown as playing only for this record's file.
  if (!player_) {
    detail_->setPlayback(false, false, QStringLiteral("No sound output is available."));
  } else if (!QFileInfo(record->audioPath).isFile()) {
    detail_->setPlayback(false, false, QStringLiteral("The recording is no longer on disk."));
  } else {
    detail_->setPlayback(true, player_->isPlaying() && playingPath_ == record->audioPath);
  }
}

void HistoryView::copySelected() {
  const TranscriptionRecord* record = model_->selectedRecord();
  if (!record) return;
  // Copies the full text, not the preview; an untranscribed record copies an empty string.
  QGuiApplication::clipboard()->setText(record->text);
  detail_->flashCopied();
}

void HistoryView::togglePlayback() {
  const TranscriptionRecord* record = model_->selectedRecord();
  if (!record || !player_) return;
  // A click while playing stops playback instead of restarting it.
  if (player_->isPlaying()) {
    player_->stop();
    return;
  }
  // play returns a message only on failure; an empty optional means it started.
  if (auto failure = player_->play(record->audioPath)) {
    detail_->showNotice(QStringLiteral("The recording cannot be played: ") + *failure);
    return;
  }
  playingPath_ = record->audioPath;
  refreshPlayback();
}

std::optional<QString> HistoryView::neighbourOf(const QString& id) const {
  // Prefers the next record in shown order, then the previous one: in A, B, C, deleting B gives C
  // and deleting C gives B. A lone or unlisted record gives nullopt.
  const QList<TranscriptionRecord> shown = model_->filteredRecords();
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i].id != id) continue;
    if (i + 1 < shown.size()) return shown[i + 1].id;
    if (i > 0) return shown[i - 1].id;
  }
  return std::nullopt;
}

bool HistoryView::askToDelete(const TranscriptionRecord& record) {
  // When confirmDelete is set, it decides instead of the dialog.
  if (confirmDelete) return confirmDelete(record);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete Transcript"),
                  QStringLiteral("Delete this transcript and its recording?"), QMessageBox::Cancel,
                  this);
  box.setInformativeText(
      QStringLiteral("“%1” will be removed from this computer. This cannot be undone.")
          .arg(record.preview()));
  QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  // Cancel is the default, so pressing Enter does not delete; closing the box also counts as not
  // deleting.
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == remove;
}

void HistoryView::deleteSelected() {
  const TranscriptionRecord* selected = model_->selectedRecord();
  if (!selected) return;
  // Copied before the dialog, since its modal loop and the deletion may change the records that
  // the pointer points into.
  const TranscriptionRecord record = *selected;
  if (!askToDelete(record)) return;
  // Stops playback of this recording before its file is deleted along with the record.
  if (player_ && playingPath_ == record.audioPath) player_->stop();
  // Found before deleting, while the record is still in the filtered list.
  const std::optional<QString> next = neighbourOf(record.id);
  if (auto failure = history_.deleteRecord(record.id)) {
    log(QStringLiteral("transcript not deleted"), failure->description);
    detail_->showNotice(QStringLiteral("The transcript could not be deleted: ") +
                        failure->description);
    return;
  }
  // A nullopt neighbour leaves nothing selected, which shows the detail placeholder.
  model_->setSelectedID(next);
}

void HistoryView::retranscribeSelected() {
  const TranscriptionRecord* record = model_->selectedRecord();
  // Only one retranscription runs at a time; the panel shows progress only when start accepts the
  // record.
  if (!record || retranscription_->isRunning()) return;
  if (retranscription_->start(*record)) detail_->showRetranscribing();
}

void HistoryView::keepRetranscription() {
  // newTranscript_ holds the text from the latest accepted finished signal.
  if (auto failure = retranscription_->keep(newTranscript_)) {
    detail_->showNotice(QStringLiteral("The new transcript could not be saved: ") + *failure);
    return;
  }
  detail_->clearPanel();
}

void HistoryView::showExportMenu() {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Export This Transcript…"), this, &HistoryView::exportSelected);
  // Counts only the records passing the current search, and the menu label says which set it is.
  const qsizetype shown = model_->filteredRecords().size();
  const QString all = model_->searchText().isEmpty()
                          ? QStringLiteral("Export All Transcripts (%1)…").arg(shown)
                          : QStringLiteral("Export Search Results (%1)…").arg(shown);
  // The bulk action is disabled when nothing is shown.
  menu.addAction(all, this, &HistoryView::exportShown)->setEnabled(shown > 0);
  QWidget* button = detail_->exportButton();
  // Opens the menu 4 points below the export button's bottom-left corner.
  menu.exec(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

void HistoryView::exportSelected() {
  if (const TranscriptionRecord* record = model_->selectedRecord()) exportRecords({*record});
}

void HistoryView::exportShown() {
  exportRecords(model_->filteredRecords());
}

QString HistoryView::askForExportFile(const QString& suggestedName) {
  // When chooseExportFile is set, it supplies the path instead of the file dialog.
  if (chooseExportFile) return chooseExportFile(suggestedName);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString markdown = QStringLiteral("Markdown (*.md)");
  QString filter;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Transcripts"),
                                              folder + QLatin1Char('/') + suggestedName,
                                              QStringLiteral("Text (*.txt);;") + markdown, &filter);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return path;
  // The suggested name ends in ".txt": choosing Markdown must still give a Markdown file.
  return TranscriptExport::pathFor(path, filter == markdown ? TranscriptExport::Format::markdown
                                                            : TranscriptExport::Format::plainText);
}

void HistoryView::exportRecords(const QList<TranscriptionRecord>& records) {
  // An empty list opens no dialog.
  if (records.isEmpty()) return;
  const QString path =
      askForExportFile(TranscriptExport::suggestedName(records, QDateTime::currentDateTime()));
  if (path.isEmpty()) return;
  // write returns a message only on failure; it is logged with the path and shown as a notice.
  if (auto failure = TranscriptExport::write(path, records)) {
    log(QStringLiteral("export failed"), path + ": " + *failure);
    detail_->showNotice(QStringLiteral("The transcripts could not be exported: ") + *failure);
  }
}

}  // namespace murmelo
