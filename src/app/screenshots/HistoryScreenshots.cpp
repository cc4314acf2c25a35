/*
 * Takes four pictures of the history window, using a pinned clock and a player that plays nothing.
 * The pictures show the window empty, filled with fixed transcripts, with one transcript
 * re-transcribed in the detail panel, and filtered by a search. The fixtures are written straight
 * into the context's history store, with audio files under the studio's scratch folder. Before
 * each save, pending events are allowed to run so the layout reflects the last change.
 */
#include "app/screenshots/ScreenshotStudio.h"

#include "history/HistoryListModel.h"
#include "history/HistoryStore.h"
#include "history/views/HistoryView.h"
#include "history/views/TranscriptDetail.h"
#include "platform/audio/RecordingPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>

namespace murmelo {
namespace {

// The moment the pictures are taken at, so the relative times read the same on every run.
DisplayClock pictureClock() {
  // Both the moment and its zone are UTC, so the relative times do not depend on the machine's
  // time zone.
  return DisplayClock{QDateTime(QDate(2026, 3, 12), QTime(15, 42), QTimeZone::utc()),
                      QTimeZone::utc()};
}

// Plays nothing; the pictures only need a play button that could.
class SilentPlayer : public RecordingPlayer {
 public:
  std::optional<QString> play(const QString&) override { return std::nullopt; }
  void stop() override {}
  bool isPlaying() const override { return false; }
};

// One transcript to insert. minutesAgo counts back from the picture clock, so 60 * 24 * 3 places
// the record three days before it.
struct Fixture {
  qint64 minutesAgo;
  const char* text;
  double seconds;
  const char* appID;    // "" for none
  const char* appName;  // "" for none
};

constexpr Fixture kFixtures[] = {
    {4,
     "Let's move the design review to Thursday at two, and I'll send the updated mocks "
     "before lunch so everyone has time to look.",
     7.4, "com.slack.Slack", "Slack"},
    {38,
     "Thanks for the quick turnaround on the contract. I've signed it and attached the "
     "copy for your records.",
     9.1, "org.gnome.Evolution-mail", "Mail"},
    {95,
     "git commit message: fix the race between the clipboard restore and the paste "
     "keystroke",
     5.2, "org.gnome.Terminal", "Terminal"},
    {60 * 20, "Reminder to self: book the dentist and renew the parking permit.", 3.8, "", ""},
    {60 * 27,
     "Meeting notes. Budget approved for the second quarter; hiring starts in May. "
     "Sara owns the onboarding plan, Tom the vendor shortlist.\n\nOpen questions: "
     "office move timing, and whether the offsite stays in June.",
     42.6, "so.notion.Notion", "Notion"},
    {60 * 24 * 3,
     "Can you review the pull request when you get a moment? It touches the "
     "export code.",
     6.0, "com.github.GitHubDesktop", "GitHub Desktop"},
    {60 * 24 * 4, "On my way, ten minutes.", 1.9, "org.gnome.Messages", "Messages"},
    {60 * 24 * 16, "The quarterly report is ready for review.", 4.4, "", "Text Editor"},
    {60 * 24 * 40,
     "Draft for the newsletter intro: this month we shipped offline dictation "
     "for everyone.",
     8.3, "", ""},
};

void insertFixtures(HistoryStore& history, const QString& recordings) {
  QDir().mkpath(recordings);
  int n = 0;
  for (const Fixture& fixture : kFixtures) {
    TranscriptionRecord record;
    // IDs are numbered from 1 and padded to twelve digits. The fifth fixture therefore gets
    // ...000000000005, the ID the detail picture selects.
    record.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(++n, 12, 10, QLatin1Char('0'));
    // Minutes become seconds before the picture clock, so 38 minutes is 2280 seconds earlier.
    record.createdAt = pictureClock().now.addSecs(-60 * fixture.minutesAgo);
    record.text = QString::fromUtf8(fixture.text);
    record.audioPath = recordings + QStringLiteral("/%1.wav").arg(n);
    QFile audio(record.audioPath);
    // A short file is written at each audio path. A failed open is ignored, and the record is
    // still inserted.
    if (audio.open(QIODevice::WriteOnly)) audio.write("RIFF");
    record.durationSeconds = fixture.seconds;
    record.characters = TranscriptionRecord::countCharacters(record.text);
    record.modelName = QStringLiteral("openai_whisper-large-v3_turbo_954MB");
    // Only the first character is checked, so an empty fixture string leaves the field unset.
    if (*fixture.appID) record.appID = QString::fromUtf8(fixture.appID);
    if (*fixture.appName) record.appName = QString::fromUtf8(fixture.appName);
    history.insert(record);
  }
}

// Lets posted layout requests run, so labels whose text just changed are measured anew.
void settle() {
  QCoreApplication::processEvents();
}

}  // namespace

void writeHistoryScreenshots(ScreenshotStudio& studio) {
  const WindowContext& context = studio.context();
  const QSize window(960, 640);
  HistoryView view(context.history, context.transcription, context.preferences,
                   std::make_unique<SilentPlayer>(), &pictureClock);
  view.resize(window);
  view.show();
  settle();
  studio.save(view, QStringLiteral("history-empty"), window);

  // Fixtures are inserted only after the empty picture is saved. Nothing is selected yet, so the
  // list model is then asked to pick the newest record.
  insertFixtures(context.history, studio.scratchPath(QStringLiteral("Murmelo/recordings")));
  view.listModel().selectNewestIfNone();
  settle();
  studio.save(view, QStringLiteral("history-window"), window);

  view.listModel().setSelectedID(QStringLiteral("00000000-0000-4000-8000-000000000005"));
  view.detail().showRetranscribed(
      QStringLiteral("Meeting notes: budget approved for Q2, hiring starts in May. Sara owns "
                     "onboarding, Tom the vendor shortlist."),
      QStringLiteral("Whisper Small"));
  settle();
  studio.save(view, QStringLiteral("history-detail"), window);

  // The search picture is taken after the detail panel holding the re-transcribed text has been
  // cleared.
  view.detail().clearPanel();
  view.searchField()->setText(QStringLiteral("review"));
  settle();
  studio.save(view, QStringLiteral("history-search"), window);
}

}  // namespace murmelo
