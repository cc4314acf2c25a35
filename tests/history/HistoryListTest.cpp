// The history list's logic over a real store: day groups, search, selection, live updates,
// new transcripts and export.
#include "history/HistoryListItem.h"
#include "history/HistoryListModel.h"
#include "history/HistoryStore.h"
#include "history/RecordQuery.h"
#include "history/TranscriptDetailData.h"
#include "history/TranscriptExport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

const QTimeZone zone("Europe/Berlin");
const QDateTime now(QDate(2026, 12, 13), QTime(15, 0), zone);  // a Sunday

// Every model in this file gets this function, so "today", "yesterday" and weekdays are always
// judged against the fixed Sunday 15:00 in Berlin.
DisplayClock fixedClock() {
  return DisplayClock{now, zone};
}

TranscriptionRecord makeRecord(const QString& text, const QDateTime& createdAt,
                               std::optional<QString> app = std::nullopt) {
  TranscriptionRecord record;
  record.id = TranscriptionRecord::newID();
  // Records are stored in UTC, and the clock converts them back to Berlin time for display.
  record.createdAt = createdAt.toUTC();
  record.text = text;
  record.audioPath = "/nowhere/" + record.id + ".wav";
  record.durationSeconds = 7.4;
  record.characters = TranscriptionRecord::countCharacters(text);
  record.modelName = "openai_whisper-large-v3_turbo_954MB";
  record.appName = app;
  return record;
}

class HistoryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const TranscriptionRecord& record : {
             makeRecord("Coffee at noon", now.addSecs(-3600), "Slack"),
             makeRecord("standup notes", now.addSecs(-7200)),
             makeRecord("late coffee order", now.addDays(-1).addSecs(-3600)),
             makeRecord("weekly plan", now.addDays(-3)),
             makeRecord("old coffee memo", now.addDays(-21)),
         }) {
      // An empty result from insert means the record was stored. The five records fall on today,
      // yesterday, three days back (a Thursday of the same week) and three weeks back.
      ASSERT_FALSE(store.insert(record));
    }
  }

  // "Today: a, b | Yesterday: c" for the model's buckets, by text.
  QString describe(const HistoryListModel& model) const {
    QStringList groups;
    for (const auto& bucket : model.buckets()) {
      QStringList texts;
      // Every id in a bucket is expected to resolve through recordWithID, because the pointer is
      // used without a check.
      for (const QString& id : bucket.ids) texts << model.recordWithID(id)->text;
      groups << bucket.group + ": " + texts.join(", ");
    }
    return groups.join(" | ");
  }

  QTemporaryDir dir;
  HistoryStore store{dir.filePath("Murmelo/history.sqlite")};
};

TEST_F(HistoryListTest, GroupsByDayAndSearchesTheTextOnly) {
  RecordQuery query(&store);
  HistoryListModel model(&query, fixedClock);
  const struct {
    const char* search;
    const char* expected;
  } cases[] = {
      {"",
       "Today: Coffee at noon, standup notes | Yesterday: late coffee order | "
       "This Week: weekly plan | Earlier: old coffee memo"},
      {"COFFEE", "Today: Coffee at noon | Yesterday: late coffee order | Earlier: old coffee memo"},
      {"Slack", ""},  // the app name is not searched
      {" ",
       "Today: Coffee at noon, standup notes | Yesterday: late coffee order | "
       "This Week: weekly plan | Earlier: old coffee memo"},
      {"plan", "This Week: weekly plan"},
      {"nothing like this", ""},
  };
  // Each case sets a new search on the same model. "COFFEE" shows that case is ignored. "Slack"
  // shows that the app name is not searched. A single space lists everything, just like an empty
  // search.
  for (const auto& c : cases) {
    model.setSearchText(QString::fromUtf8(c.search));
    EXPECT_EQ(describe(model), QString::fromUtf8(c.expected)) << c.search;
  }
  // Rows: a label before each group's records.
  model.setSearchText("coffee");
  // Three matches in three groups give six rows: TODAY, Coffee at noon, YESTERDAY, late coffee
  // order, EARLIER, old coffee memo.
  EXPECT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.index(0).data(Qt::DisplayRole).toString(), "TODAY");
  EXPECT_TRUE(model.index(0).data(HistoryListModel::isGroupRole).toBool());
  EXPECT_EQ(model.index(1).data(HistoryListModel::metaRole).toString(), "Slack");
  // 2:00pm is one hour before the fixed 15:00. The duration of 7.4 seconds shows as 0:07.
  EXPECT_EQ(model.index(1).data(HistoryListModel::agoRole).toString(), "2:00pm · 0:07");
  // The last row is 21 days before a Sunday, so it falls on a Sunday and is shown by its short
  // weekday instead of a time.
  EXPECT_EQ(model.index(5).data(HistoryListModel::agoRole).toString(), "sun · 0:07");
  // A record without an app is attributed to Murmelo.
  EXPECT_EQ(model.index(5).data(HistoryListModel::metaRole).toString(), "Murmelo");
}

TEST_F(HistoryListTest, SelectionOutlivesTheSearchAndNewRecordsArriveAtTheTop) {
  RecordQuery query(&store);
  HistoryListModel model(&query, fixedClock);
  // Coffee at noon is the newest record (one hour old), so it becomes the selection.
  model.selectNewestIfNone();
  ASSERT_TRUE(model.selectedRecord());
  EXPECT_EQ(model.selectedRecord()->text, "Coffee at noon");

  model.setSearchText("weekly");
  // The filter hides the selected record, so it has no row (-1), but it stays selected.
  EXPECT_EQ(model.rowOf(*model.selectedID()), -1);
  EXPECT_EQ(model.selectedRecord()->text, "Coffee at noon");

  // Only one recordsChanged is counted across clearing the search and the new insert.
  QSignalSpy changed(&model, &HistoryListModel::recordsChanged);
  model.setSearchText("");
  ASSERT_FALSE(store.insert(makeRecord("just now", now.addSecs(-5))));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.allRecords().size(), 6);
  // The record from 5 seconds ago goes to the front of the first bucket and of allRecords, and the
  // selection does not move to it.
  EXPECT_EQ(model.buckets().front().ids.front(), model.allRecords().front().id);
  EXPECT_EQ(model.allRecords().front().text, "just now");
  EXPECT_EQ(model.selectedRecord()->text, "Coffee at noon");
}

TEST_F(HistoryListTest, RowAndDetailTexts) {
  const struct {
    std::optional<QString> bundle;
    const char* symbol;
  } icons[] = {
      {std::nullopt, "doc"},
      {"com.googlecode.iTerm2", "terminal"},
      {"com.slack.mailbox", "number.square.fill"},  // first match wins
      {"org.gnome.Evolution-mail", "envelope"},
      {"org.kde.konsole", "doc"},
  };
  // The bundle id is first mapped to a key and then to a symbol. No id, or an id that matches
  // nothing (konsole), falls back to "doc". An id that could match both slack and mail takes the
  // first match.
  for (const auto& icon : icons) {
    EXPECT_EQ(HistoryListItem::iconSymbol(HistoryListItem::iconKey(icon.bundle)), icon.symbol)
        << icon.bundle.value_or("none").toStdString();
  }
  const struct {
    const char* id;
    const char* name;
  } models[] = {
      {"openai_whisper-large-v3_turbo_954MB", "Whisper Large V3 Turbo"},
      {"openai_whisper-base.en", "Whisper Base (EN)"},
      {"openai_whisper-small", "Whisper Small"},
  };
  for (const auto& model : models) {
    EXPECT_EQ(TranscriptDetailData::modelDisplayName(model.id), model.name);
  }
  // The character count is set by hand to 1. Detail text keeps leading whitespace and newlines
  // exactly as recorded.
  TranscriptionRecord record = makeRecord("\n  x", now.addSecs(-60));
  record.characters = 1;
  const TranscriptDetailData data = TranscriptDetailData::from(record, fixedClock());
  EXPECT_EQ(data.app, "Murmelo");
  // 60 seconds before the fixed 15:00 is 2:59pm on the same day.
  EXPECT_EQ(data.timestamp, "today 2:59pm");
  EXPECT_EQ(data.duration, "0:07");
  EXPECT_EQ(data.fullText, "\n  x");
}

TEST_F(HistoryListTest, ANewTranscriptKeepsTheRecordsIdentity) {
  const TranscriptionRecord before = store.fetchNewestFirst().first();
  // Replacing the transcript keeps the id, date and recording. The count of 12 shows that "é"
  // counts as one character.
  ASSERT_FALSE(store.replaceTranscript(before.id, "Café au lait", "openai_whisper-tiny.en"));
  const auto after = store.record(before.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, "Café au lait");
  EXPECT_EQ(after->characters, 12);
  EXPECT_EQ(after->modelName, "openai_whisper-tiny.en");
  EXPECT_EQ(after->createdAt, before.createdAt);
  EXPECT_EQ(after->audioPath, before.audioPath);
  EXPECT_EQ(store.fetchNewestFirst().size(), 5);

  // An unknown id gives a notFound failure, not an empty result.
  const auto missing = store.replaceTranscript("NO-SUCH-ID", "text", "model");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error, HistoryStore::Error::notFound);
}

TEST_F(HistoryListTest, ExportWritesPlainTextOrMarkdown) {
  const QList<TranscriptionRecord> records{
      makeRecord("  First line.\nSecond line.  ", now.addSecs(-3600), "Slack"),
      makeRecord("Another one.", now.addDays(-3)),
  };
  using Format = TranscriptExport::Format;
  const std::vector<std::tuple<QString, Format, QString>> paths{
      {"/d/transcripts-2026-12-13.txt", Format::markdown, "/d/transcripts-2026-12-13.md"},
      {"/d/transcripts-2026-12-13.txt", Format::plainText, "/d/transcripts-2026-12-13.txt"},
      {"/d/notes", Format::markdown, "/d/notes.md"},
      {"/d/notes", Format::plainText, "/d/notes.txt"},
      {"/d/notes.markdown", Format::markdown, "/d/notes.markdown"},
      {"/d/notes.md", Format::plainText, "/d/notes.md"},  // typed by the user: kept
      {"/d/v1.2.TXT", Format::markdown, "/d/v1.2.md"},
  };
  // With markdown, a ".txt" of any case becomes ".md" and only the last suffix changes (v1.2.TXT
  // becomes v1.2.md). A path with no suffix gets the suffix of its format. A suffix that already
  // matches, or ".md" kept under plain text, is left as is.
  for (const auto& [chosen, format, written] : paths) {
    EXPECT_EQ(TranscriptExport::pathFor(chosen, format), written) << chosen.toStdString();
  }
  // Each entry is a header line of local date, time, app and duration, then the trimmed text.
  // Entries are separated by one blank line.
  EXPECT_EQ(TranscriptExport::render(records, TranscriptExport::Format::plainText, zone),
            "2026-12-13 2:00pm · Slack · 0:07\nFirst line.\nSecond line.\n\n"
            "2026-12-10 3:00pm · Murmelo · 0:07\nAnother one.\n");
  // Markdown adds a title and turns each header into a level-two heading followed by a blank line.
  EXPECT_EQ(TranscriptExport::render(records, TranscriptExport::Format::markdown, zone),
            "# Murmelo transcripts\n\n"
            "## 2026-12-13 2:00pm · Slack · 0:07\n\nFirst line.\nSecond line.\n\n"
            "## 2026-12-10 3:00pm · Murmelo · 0:07\n\nAnother one.\n");

  const QString path = dir.filePath("out/notes.MD");
  // write reports a failure when the folder does not exist, and succeeds once it does.
  EXPECT_TRUE(TranscriptExport::write(path, records, zone));  // no such folder: the reason
  QDir().mkpath(dir.filePath("out"));
  ASSERT_FALSE(TranscriptExport::write(path, records, zone));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is named with ".MD", and its content starts with the markdown title.
  EXPECT_TRUE(file.readAll().startsWith("# Murmelo transcripts"));
}

}  // namespace
