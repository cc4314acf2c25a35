/*
 * Runs the built program's history command against a history that lives in a temporary data folder
 * and checks what it prints. The fixture's insert writes records straight through HistoryStore,
 * and run starts the program with XDG_DATA_HOME pointed at the same folder, so both meet at
 * Murmelo/history.sqlite. One test checks text and JSON listings, search and the derived day, time
 * and duration texts. The other checks exit codes for a missing, a broken and a misused history.
 */
#include "history/HistoryStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct Output {
  int status;
  QString out;
};

class HistoryCommandTest : public ::testing::Test {
 protected:
  QTemporaryDir dataHome;

  // Starts the program as "history" plus args and returns its exit code and its standard output
  // decoded as UTF-8. The output is only read after the wait ends, which is capped at 30 seconds.
  Output run(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome.path());
    // Fixing the zone to UTC makes the printed times match the UTC values the test formats itself.
    env.insert("TZ", "UTC");
    process.setProcessEnvironment(env);
    process.start(MURMELO_EXECUTABLE, QStringList{"history"} + args);
    process.waitForFinished(30'000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
  }

  void insert(const QString& text, const QDateTime& createdAt, std::optional<QString> app) {
    // Each insert opens its own store, which is destroyed on return, before the program is
    // started.
    HistoryStore store(dataHome.filePath("Murmelo/history.sqlite"));
    TranscriptionRecord record;
    record.id = TranscriptionRecord::newID();
    record.createdAt = createdAt;
    record.text = text;
    record.audioPath = dataHome.filePath("Murmelo/recordings/x.wav");
    // 75.4 seconds is expected to print as "1:15": 75 whole seconds are 1 minute and 15 seconds.
    record.durationSeconds = 75.4;
    record.characters = TranscriptionRecord::countCharacters(text);
    record.modelName = "openai_whisper-large-v3_turbo_954MB";
    record.appName = app;
    // insert returns a failure only when something went wrong, so an empty result means the record
    // was saved.
    ASSERT_FALSE(store.insert(record));
  }
};

TEST_F(HistoryCommandTest, ListsNewestFirstWithDerivedTextsAndSearch) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  insert("Older note\nsecond line", now.addDays(-30), std::nullopt);
  insert("Newer note about Lunch", now, QString("Kate"));

  const Output text = run({"list"});
  ASSERT_EQ(text.status, 0);
  const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  // The first tab-separated column is skipped. The rest is day group, "today" with the time,
  // duration, app and text.
  EXPECT_EQ(lines[0].section('\t', 1),
            QString("Today\ttoday %1\t1:15\tKate\tNewer note about Lunch")
                .arg(now.toString("h:mmap").toLower()));
  // A record without an app shows "-", and the newline in its text is printed as a space.
  EXPECT_TRUE(lines[1].endsWith("\t-\tOlder note second line")) << lines[1].toStdString();

  // "LUNCH" finds "Lunch", so search ignores case and matches only the newer record.
  const Output json = run({"list", "--search", "LUNCH", "--json"});
  ASSERT_EQ(json.status, 0);
  const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
  ASSERT_EQ(array.size(), 1);
  const QJsonObject record = array[0].toObject();
  EXPECT_EQ(record["text"], "Newer note about Lunch");
  EXPECT_EQ(record["dayGroup"], "Today");
  EXPECT_EQ(record["durationText"], "1:15");
  EXPECT_EQ(record["appName"], "Kate");
  EXPECT_TRUE(record["appBundleID"].isNull());
}

TEST_F(HistoryCommandTest, MissingHistoryIsEmptyAndABrokenOneFails) {
  // An empty history prints an empty JSON array and must not create the database file.
  EXPECT_EQ(run({"list", "--json"}).out.trimmed(), "[\n]");
  EXPECT_FALSE(QFile::exists(dataHome.filePath("Murmelo/history.sqlite")));

  QDir().mkpath(dataHome.filePath("Murmelo"));
  QFile broken(dataHome.filePath("Murmelo/history.sqlite"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write(QByteArray(4096, 'x'));
  broken.close();
  // A file of 4096 'x' bytes is not a database, so listing fails with status 1. A "--search" with
  // no value after it exits with a different status, 2.
  EXPECT_EQ(run({"list"}).status, 1);
  EXPECT_EQ(run({"list", "--search"}).status, 2);
}

}  // namespace
