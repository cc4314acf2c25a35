/*
 * Turns a stored transcription record into display text: a preview cut on grapheme boundaries, a
 * rounded duration, and time labels relative to a clock's "now" in that clock's time zone. The
 * three time labels share one classification into today, yesterday, within seven days or earlier,
 * so list rows, group headings and detail text agree for the same clock. Character counting and
 * the preview cut both walk boundaries with QTextBoundaryFinder, so an accent or a combined emoji
 * is never split.
 */
#include "history/TranscriptionRecord.h"

#include <QTextBoundaryFinder>
#include <QUuid>
#include <array>
#include <cmath>

namespace murmelo {
namespace {

constexpr qsizetype previewLength = 80;

// Where the first `count` grapheme clusters of `text` end, or -1 when it has no more than
// `count` of them.
qsizetype endOfGraphemes(const QString& text, qsizetype count) {
  // The finder starts at position 0, and each call to toNextBoundary moves to the end of the next
  // cluster; empty text has no boundary and yields -1.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype seen = 0;
  while (finder.toNextBoundary() != -1) {
    // The end check runs before the count, so a text of exactly `count` clusters also yields -1
    // and gets no ellipsis: for "abc" and count 3 the third boundary is 3, the text's size.
    if (finder.position() == text.size()) return -1;
    if (++seen == count) return finder.position();
  }
  return -1;
}

enum class Day { today, yesterday, thisWeek, earlier };

// Day boundaries and whole weeks follow the calendar in the clock's zone, so a week that
// crosses a daylight-saving change is still seven calendar days, not 168 hours.
Day dayOf(const QDateTime& createdAt, const DisplayClock& clock) {
  const QDateTime created = createdAt.toTimeZone(clock.timeZone);
  const QDateTime now = clock.now.toTimeZone(clock.timeZone);
  if (created.date() == now.date()) return Day::today;
  if (created.date() == now.date().addDays(-1)) return Day::yesterday;
  // Adding days to the date-time keeps its wall-clock time: created Monday 10:00 is "this week"
  // until the next Monday at 10:00, not through that whole day.
  if (created.addDays(7) > now) return Day::thisWeek;
  return Day::earlier;
}

// "h:mma" of the POSIX locale, lower-cased: 9:41am, 12:05pm.
QString clockTime(const QTime& time) {
  // Hour 0 shows as 12am, hour 12 as 12pm, and hour 13 as 1pm.
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QString::asprintf("%d:%02d%s", hour12, time.minute(), time.hour() < 12 ? "am" : "pm");
}

QString weekdayName(const QDate& date) {
  static constexpr std::array names{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // Qt numbers weekdays from Monday as 1 to Sunday as 7, hence the -1.
  return QLatin1String(names.at(date.dayOfWeek() - 1));
}

QString monthName(const QDate& date) {
  static constexpr std::array names{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
  return QLatin1String(names.at(date.month() - 1));
}

}  // namespace

QString TranscriptionRecord::newID() {
  // Qt writes the hex digits in lower case; they are upper-cased here so every id has one
  // spelling.
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Each boundary after the start closes one cluster, so empty text counts 0.
qint64 TranscriptionRecord::countCharacters(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qint64 count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QString TranscriptionRecord::preview() const {
  // Whitespace-only text still counts as transcribed and previews as an empty string after
  // trimming.
  if (!isTranscribed()) return QStringLiteral("Not transcribed");
  const QString trimmed = text.trimmed();
  const qsizetype end = endOfGraphemes(trimmed, previewLength);
  if (end < 0) return trimmed;
  // A text of 81 clusters keeps its first 80 and gains U+2026 as a single ellipsis character.
  return trimmed.left(end) + QChar(0x2026);
}

QString TranscriptionRecord::durationText() const {
  // NaN or infinity shows as 0:00; 89.5 rounds to 90 and shows as "1:30".
  const double rounded = std::isfinite(durationSeconds) ? std::round(durationSeconds) : 0.0;
  const long long seconds = static_cast<long long>(rounded);
  // Minutes grow past 59: 3725 seconds gives "62:05".
  return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

QString TranscriptionRecord::timeText(const DisplayClock& clock) const {
  const QDateTime local = createdAt.toTimeZone(clock.timeZone);
  const QString time = clockTime(local.time());
  switch (dayOf(createdAt, clock)) {
    case Day::today:
      return "today " + time;
    case Day::yesterday:
      return "yesterday " + time;
    case Day::thisWeek:
      return weekdayName(local.date()) + " " + time;
    case Day::earlier:
      return monthName(local.date()) + " " + QString::number(local.date().day()) + ", " + time;
  }
  // Reached only if the enum held a value outside its four names; keeps every path returning.
  return {};
}

QString TranscriptionRecord::dayGroup(const DisplayClock& clock) const {
  switch (dayOf(createdAt, clock)) {
    case Day::today:
      return QStringLiteral("Today");
    case Day::yesterday:
      return QStringLiteral("Yesterday");
    case Day::thisWeek:
      return QStringLiteral("This Week");
    case Day::earlier:
      return QStringLiteral("Earlier");
  }
  return {};
}

bool matchesSearch(const TranscriptionRecord& record, const QString& searchText) {
  return searchText.isEmpty() || record.text.contains(searchText, Qt::CaseInsensitive);
}

QString TranscriptionRecord::listTimeLabel(const DisplayClock& clock) const {
  const QDateTime local = createdAt.toTimeZone(clock.timeZone);
  const Day day = dayOf(createdAt, clock);
  // Today and yesterday show only the clock time; anything older shows only the weekday, even
  // beyond a week.
  if (day == Day::today || day == Day::yesterday) return clockTime(local.time());
  return weekdayName(local.date());
}

}  // namespace murmelo
