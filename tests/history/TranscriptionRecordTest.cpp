/*
 * Checks the display helpers of a transcript record against fixed inputs: the time label and day
 * group relative to a clock in a zone with daylight saving, the preview cut, the duration label,
 * character counting by grapheme cluster, the form of new IDs and search matching. Each test
 * builds a bare record with only the field under test set, so no store or widget is involved. The
 * time cases pass UTC instants and let DisplayClock supply the zone, so the machine's own time
 * zone has no say.
 */
#include "history/TranscriptionRecord.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// A zone with daylight saving, so the cases can cross both clock changes.
const QTimeZone newYork("America/New_York");

// Wall-clock time in that zone; the test turns it into UTC before use.
QDateTime at(int y, int mo, int d, int h, int mi) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), newYork);
}

TranscriptionRecord createdAt(const QDateTime& when) {
  TranscriptionRecord record;
  record.createdAt = when;
  return record;
}

struct TimeCase {
  const char* name;
  QDateTime now;
  QDateTime created;
  const char* timeText;
  const char* dayGroup;
};

// Today and Yesterday give the clock time, the rest of the week a weekday abbreviation, anything
// older month and day, all lower case with am or pm. The 1:00am case shows the day ends at
// midnight in New York: 11pm on the 11th and 1am on the 12th are both on the 12th in UTC, yet one
// is Yesterday.
TEST(TranscriptionRecordTest, TimeTextAndDayGroupFollowTheCalendarOfTheZone) {
  const QDateTime wednesday = at(2025, 3, 12, 10, 0);  // three days after clocks went forward
  const std::vector<TimeCase> cases{
      {"earlier today", wednesday, at(2025, 3, 12, 9, 41), "today 9:41am", "Today"},
      {"midnight", wednesday, at(2025, 3, 12, 0, 0), "today 12:00am", "Today"},
      {"noon", at(2025, 3, 12, 23, 0), at(2025, 3, 12, 12, 5), "today 12:05pm", "Today"},
      {"yesterday evening, under 24 h", wednesday, at(2025, 3, 11, 23, 2), "yesterday 11:02pm",
       "Yesterday"},
      {"yesterday morning, over 24 h", wednesday, at(2025, 3, 11, 8, 0), "yesterday 8:00am",
       "Yesterday"},
      {"day boundary of the zone, not of UTC", at(2025, 3, 12, 1, 0), at(2025, 3, 11, 23, 0),
       "yesterday 11:00pm", "Yesterday"},
      {"two days ago", wednesday, at(2025, 3, 10, 15, 5), "mon 3:05pm", "This Week"},
      {"6 days 23 hours", wednesday, at(2025, 3, 5, 11, 0), "wed 11:00am", "This Week"},
      // Across the spring change seven calendar days are 167 hours.
      {"exactly 7 calendar days over the spring change", wednesday, at(2025, 3, 5, 10, 0),
       "mar 5, 10:00am", "Earlier"},
      {"a month ago", wednesday, at(2025, 2, 4, 15, 5), "feb 4, 3:05pm", "Earlier"},
      // Across the autumn change 6 days 23.5 hours of calendar are 168.5 hours.
      {"under 7 calendar days over the autumn change", at(2025, 11, 5, 10, 0),
       at(2025, 10, 29, 10, 30), "wed 10:30am", "This Week"},
      {"yesterday across the year end", at(2026, 1, 1, 0, 30), at(2025, 12, 31, 23, 50),
       "yesterday 11:50pm", "Yesterday"},
      {"this week across the year end", at(2026, 1, 1, 0, 30), at(2025, 12, 25, 9, 0), "thu 9:00am",
       "This Week"},
      {"earlier, last year", at(2026, 1, 1, 0, 30), at(2025, 12, 24, 20, 0), "dec 24, 8:00pm",
       "Earlier"},
  };
  for (const TimeCase& c : cases) {
    // The clock pairs now, as a UTC instant, with the zone in which days are counted.
    const DisplayClock clock{c.now.toUTC(), newYork};
    const TranscriptionRecord record = createdAt(c.created.toUTC());
    EXPECT_EQ(record.timeText(clock), c.timeText) << c.name;
    EXPECT_EQ(record.dayGroup(clock), c.dayGroup) << c.name;
  }
}

// The family emoji is one user-perceived character of eight UTF-16 code units, so the cut counts
// clusters: 81 of them give 80 plus an ellipsis, 80 come back unchanged. Trimming comes first, so
// 80 letters framed by blank lines and tabs come back whole.
TEST(TranscriptionRecordTest, PreviewTrimsAndCutsAtEightyCharacters) {
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString eighty(80, 'a');
  struct Case {
    const char* name;
    QString text;
    QString preview;
  };
  const std::vector<Case> cases{
      {"exactly 80", eighty, eighty},
      {"81", eighty + "b", eighty + QChar(0x2026)},
      {"surrounding blank lines and spaces", "\n\n  \t" + eighty + " \n", eighty},
      {"leading blank lines", "\n\n\nHello there", "Hello there"},
      {"counted in user-perceived characters", family.repeated(81),
       family.repeated(80) + QChar(0x2026)},
      {"80 clusters of several code units", family.repeated(80), family.repeated(80)},
      {"only white space", " \n\t ", ""},
  };
  for (const Case& c : cases) {
    TranscriptionRecord record;
    record.text = c.text;
    EXPECT_EQ(record.preview(), c.preview) << c.name;
  }
}

// The label has no hour field, so 3725 s is 62:05; halves round up, making 59.5 s 1:00 and 119.5 s
// 2:00.
TEST(TranscriptionRecordTest, DurationTextRoundsHalvesUp) {
  const std::vector<std::pair<double, const char*>> cases{
      {0.0, "0:00"},  {0.4, "0:00"},   {0.5, "0:01"},     {59.5, "1:00"},
      {75.4, "1:15"}, {119.5, "2:00"}, {3725.0, "62:05"},
  };
  for (const auto& [seconds, text] : cases) {
    TranscriptionRecord record;
    record.durationSeconds = seconds;
    EXPECT_EQ(record.durationText(), text) << seconds;
  }
}

TEST(TranscriptionRecordTest, CharactersAreGraphemeClusters) {
  EXPECT_EQ(TranscriptionRecord::countCharacters(""), 0);
  EXPECT_EQ(TranscriptionRecord::countCharacters("hello"), 5);
  // e with a combining acute is one cluster, as is the precomposed é, so four code points count as
  // three.
  EXPECT_EQ(TranscriptionRecord::countCharacters(QString::fromUtf8("e\u0301t\u00E9")), 3);
  // The joined family is one cluster and the exclamation mark another.
  EXPECT_EQ(TranscriptionRecord::countCharacters(
                QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467!")),
            2);
}

TEST(TranscriptionRecordTest, NewIDIsAnUpperCaseUUID) {
  const QString id = TranscriptionRecord::newID();
  // The pattern requires version digit 4 and a variant digit from 8 to B, in upper-case hex.
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                 "[0-9A-F]{12}$")
                  .match(id)
                  .hasMatch())
      << id.toStdString();
  EXPECT_NE(id, TranscriptionRecord::newID());
}

TEST(TranscriptionRecordTest, SearchLooksAtTheTextOnlyAndIgnoresCase) {
  TranscriptionRecord record;
  record.text = "Send the invoice to Anna";
  record.appName = "Thunderbird";
  // An empty query matches everything. The query is not trimmed: one space matches because the
  // text has single spaces, two do not because it has none in a row. The app name is not searched.
  EXPECT_TRUE(matchesSearch(record, ""));
  EXPECT_TRUE(matchesSearch(record, "INVOICE"));
  EXPECT_TRUE(matchesSearch(record, " "));
  EXPECT_FALSE(matchesSearch(record, "thunderbird"));
  EXPECT_FALSE(matchesSearch(record, "  "));
}

}  // namespace
