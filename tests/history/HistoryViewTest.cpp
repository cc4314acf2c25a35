// The history window's content over a real store, driven as a user would.
#include "history/views/HistoryView.h"

#include "core/Preferences.h"
#include "history/HistoryListModel.h"
#include "history/HistoryStore.h"
#include "history/views/HistoryHeader.h"
#include "history/views/TranscriptDetail.h"
#include "platform/audio/RecordingPlayer.h"
#include "platform/speech/SpeechEngines.h"
#include "transcription/TranscriptionService.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// Remembers what would be played; playback ends only when told.
class RecordingPlayerStandIn : public RecordingPlayer {
 public:
  // Records each path asked for and reports playing until stop() is called; nothing is read from
  // the file, so the few bytes writeFile puts there are enough.
  std::optional<QString> play(const QString& path) override {
    played << path;
    playing = true;
    return std::nullopt;
  }
  void stop() override {
    // A stop while idle emits nothing, so the view hears stopped once per playback;
    // CopyExportAndPlay relies on that signal to turn the button back to Play recording.
    if (!playing) return;
    playing = false;
    emit stopped();
  }
  bool isPlaying() const override { return playing; }

  QStringList played;
  bool playing = false;
};

// Each test gets a fresh temporary folder holding the preferences file, the SQLite history and the
// recordings, so no state carries from one test to the next.
class HistoryViewTest : public ::testing::Test {
 protected:
  // A record made `secondsAgo`, with its recording in the recordings folder (or at
  // `audioPath`); `withAudio` false leaves the file missing.
  TranscriptionRecord add(const QString& text, qint64 secondsAgo, bool withAudio = true,
                          const QString& audioPath = {}) {
    TranscriptionRecord record;
    record.id = TranscriptionRecord::newID();
    record.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    record.text = text;
    // An empty audioPath puts the file in the store's recordings folder, named by the ID;
    // DeleteAsksFirst passes a path outside it to show that such a file survives the deletion of
    // its record.
    record.audioPath =
        audioPath.isEmpty() ? store.recordingsFolder() + "/" + record.id + ".wav" : audioPath;
    if (withAudio) writeFile(record.audioPath);
    record.durationSeconds = 3;
    record.characters = TranscriptionRecord::countCharacters(text);
    record.modelName = "openai_whisper-base.en";
    // insert returns a value that is false on success, so this fails the test when the row could
    // not be stored.
    EXPECT_FALSE(store.insert(record));
    return record;
  }

  static void writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
  }

  // The view is built on first use, so records added before the first call are loaded at
  // construction, while later ones must reach it through the store, as the empty-history test
  // checks. The player is moved into the view; player_ keeps a non-owning pointer that is valid
  // while view_ lives.
  HistoryView& view() {
    if (!view_) {
      auto player = std::make_unique<RecordingPlayerStandIn>();
      player_ = player.get();
      view_ = std::make_unique<HistoryView>(store, service, prefs, std::move(player));
      view_->resize(960, 640);
      view_->show();
    }
    return *view_;
  }

  // Finds a detail-pane button by its title; qobject_cast gives null if the widget found is not a
  // button.
  QAbstractButton* button(const QString& title) {
    return qobject_cast<QAbstractButton*>(view().detail().button(title));
  }

  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  HistoryStore store{dir.filePath("Murmelo/history.sqlite")};
  TranscriptionService service{prefs,
                               std::make_unique<EngineRunner>(
                                   makeSpeechEngineLoader(),
                                   ModelStore(dir.filePath("models"), QUrl("http://127.0.0.1:9")))};
  RecordingPlayerStandIn* player_ = nullptr;
  // Declared last, so it is destroyed first, before the store, service and preferences it holds
  // references to; dir, declared first, outlives every path derived from it.
  std::unique_ptr<HistoryView> view_;
};

TEST_F(HistoryViewTest, EmptyHistorySaysHowToStartAndFillsAsDictationsArrive) {
  // With no records the header shows a hint and no detail pane is open.
  EXPECT_EQ(view().header().text(),
            "Nothing yet — hold Alt to dictate. Your transcripts appear here.");
  EXPECT_FALSE(view().isShowingDetail());

  // Records added after the view exists update the header at once, with singular and plural
  // wording.
  add("first words", 60);
  EXPECT_EQ(view().header().text(), "1 transcript · stored locally on this computer");
  add("second words", 1);
  EXPECT_EQ(view().header().text(), "2 transcripts · stored locally on this computer");
  const QModelIndex top = view().listView()->model()->index(1, 0);
  EXPECT_EQ(top.data(Qt::DisplayRole).toString(), "second words");
}

TEST_F(HistoryViewTest, NewestIsSelectedAndASearchLeavesTheDetailAlone) {
  add("older about lunch", 120);
  const TranscriptionRecord newest = add("Newest about dinner", 10);
  // With no explicit selection the newest record is selected and shown, its model name in display
  // form.
  ASSERT_TRUE(view().isShowingDetail());
  EXPECT_EQ(view().detail().data().fullText, newest.text);
  EXPECT_EQ(view().detail().data().model, "Whisper Base (EN)");

  // The upper-case query still matches lunch, so filtering ignores case. It leaves one row, yet
  // the detail keeps the newest record although it is filtered out, and the header still counts
  // every stored record rather than the filtered ones.
  QTest::keyClicks(view().searchField(), "LUNCH");
  EXPECT_EQ(view().listModel().filteredRecords().size(), 1);
  EXPECT_EQ(view().detail().data().fullText, newest.text);
  EXPECT_EQ(view().header().text(), "2 transcripts · stored locally on this computer");
}

TEST_F(HistoryViewTest, DeleteAsksFirstThenRemovesRecordAndRecording) {
  const TranscriptionRecord older = add("keep me", 120);
  const TranscriptionRecord newest = add("delete me", 10);
  const TranscriptionRecord foreign =
      add("names a file of the user's", 300, true, dir.filePath("elsewhere/mine.wav"));

  QStringList asked;
  bool answer = false;
  // confirmDelete is called with the selected record before anything is removed; returning false
  // must leave both the row and the recording file in place.
  view().confirmDelete = [&](const TranscriptionRecord& record) {
    asked << record.id;
    return answer;
  };
  button("Delete")->click();
  EXPECT_EQ(asked, QStringList{newest.id});
  EXPECT_TRUE(store.record(newest.id));
  EXPECT_TRUE(QFile::exists(newest.audioPath));

  answer = true;
  button("Delete")->click();
  EXPECT_FALSE(store.record(newest.id));
  EXPECT_FALSE(QFile::exists(newest.audioPath));
  EXPECT_TRUE(QFile::exists(older.audioPath));
  EXPECT_EQ(view().listModel().selectedID(), older.id);  // the next row takes its place
  // Two remain: older and foreign.
  EXPECT_EQ(view().header().text(), "2 transcripts · stored locally on this computer");

  // foreign is the oldest record, so it sits in the last row; its file lies outside the recordings
  // folder and stays on disk while the record goes.
  view().listModel().setSelectedID(foreign.id);
  button("Delete")->click();
  EXPECT_FALSE(store.record(foreign.id));
  EXPECT_TRUE(QFile::exists(foreign.audioPath));
  EXPECT_EQ(view().listModel().selectedID(), older.id);  // the last row: the one above
}

TEST_F(HistoryViewTest, CopyExportAndPlay) {
  add("alpha one", 300);
  add("beta two", 200, false);
  const TranscriptionRecord newest = add("alpha three\nwith a second line", 10);

  // Copy acts on the selected record, the newest, and puts its full text on the clipboard.
  button("Copy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), newest.text);

  view().searchField()->setText("alpha");
  QString offered;
  // The hook receives a suggested file name and returns where to write; the test ignores the .txt
  // suggestion and answers a .md path, which is used as given.
  view().chooseExportFile = [&](const QString& suggested) {
    offered = suggested;
    return dir.filePath("export.md");
  };
  // exportShown writes only records that pass the current search, so with alpha the beta record is
  // left out, and multi-line text is kept intact.
  view().exportShown();
  EXPECT_TRUE(offered.startsWith("transcripts-") && offered.endsWith(".txt"));
  QFile exported(dir.filePath("export.md"));
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QString content = QString::fromUtf8(exported.readAll());
  EXPECT_TRUE(content.startsWith("# Murmelo transcripts\n"));
  EXPECT_TRUE(content.contains("alpha three\nwith a second line\n"));
  EXPECT_TRUE(content.contains("alpha one"));
  EXPECT_FALSE(content.contains("beta two"));

  QAbstractButton* play = nullptr;
  // The play button is found by its accessible name, which changes to Stop playback while playing.
  for (auto* candidate : view().detail().findChildren<QAbstractButton*>()) {
    if (candidate->accessibleName() == "Play recording") play = candidate;
  }
  ASSERT_TRUE(play);
  ASSERT_TRUE(play->isEnabled());
  play->click();
  EXPECT_EQ(player_->played, QStringList{newest.audioPath});
  EXPECT_EQ(play->accessibleName(), "Stop playback");
  // The second click stops the player, whose stopped signal brings the label back.
  play->click();
  EXPECT_FALSE(player_->playing);
  EXPECT_EQ(play->accessibleName(), "Play recording");

  // Only beta two matches, so first() is that record, made with withAudio false; its missing file
  // disables the button and sets the tooltip.
  view().searchField()->setText("beta");
  view().listModel().setSelectedID(view().listModel().filteredRecords().first().id);
  EXPECT_FALSE(play->isEnabled());
  EXPECT_EQ(play->toolTip(), "The recording is no longer on disk.");
}

}  // namespace
