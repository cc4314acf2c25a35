// How the history window copes with a long history: opening it over 10,000 stored
// transcripts, and answering each keystroke of a search. Prints one line per figure.
//   history_bench [RECORDS]
#include "core/Preferences.h"
#include "history/HistoryListModel.h"
#include "history/HistoryStore.h"
#include "history/views/HistoryView.h"
#include "platform/speech/SpeechEngines.h"
#include "transcription/TranscriptionService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace murmelo;

namespace {

const QStringList kWords{"meeting",  "budget", "review", "coffee", "the",     "and",    "draft",
                         "tomorrow", "send",   "notes",  "plan",   "team",    "report", "call",
                         "project",  "update", "quick",  "lunch",  "invoice", "thanks"};

QString sentence(QRandomGenerator& random) {
  QStringList words;
  const int count = 8 + int(random.bounded(40));
  for (int i = 0; i < count; ++i) words << kWords[int(random.bounded(kWords.size()))];
  return words.join(QLatin1Char(' ')) + QLatin1Char('.');
}

void fill(HistoryStore& store, int count) {
  QRandomGenerator random(42);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int i = 0; i < count; ++i) {
    TranscriptionRecord record;
    record.id = TranscriptionRecord::newID();
    record.createdAt = now.addSecs(-qint64(i) * 1800);  // one every half hour, back ~7 months
    record.text = sentence(random);
    record.audioPath = store.recordingsFolder() + "/" + record.id + ".wav";
    record.durationSeconds = 1 + random.bounded(30.0);
    record.characters = TranscriptionRecord::countCharacters(record.text);
    record.modelName = "openai_whisper-large-v3_turbo_954MB";
    record.appName = i % 3 ? std::optional<QString>("Slack") : std::nullopt;
    store.insert(record);
  }
}

// Lays out and paints the window as the screen would, so the figure includes drawing.
void paint(QWidget& widget) {
  QApplication::processEvents();
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  widget.render(&painter);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10'000;

  QTemporaryDir dir;
  Preferences prefs(dir.filePath("preferences.json"));
  TranscriptionService service(prefs,
                               std::make_unique<EngineRunner>(
                                   makeSpeechEngineLoader(),
                                   ModelStore(dir.filePath("models"), QUrl("http://127.0.0.1:9"))));
  {
    HistoryStore store(dir.filePath("Murmelo/history.sqlite"));
    QElapsedTimer filling;
    filling.start();
    fill(store, count);
    std::printf("stored %d records in %lld ms\n", count, filling.elapsed());
  }

  // A running program has its fonts and style loaded before the window opens: warm them up
  // on an empty window first, so the figure is the window's own work.
  {
    QTemporaryDir empty;
    HistoryStore none(empty.filePath("history.sqlite"));
    HistoryView warmUp(none, service, prefs, nullptr);
    warmUp.resize(960, 640);
    warmUp.show();
    paint(warmUp);
  }

  // Opening: the store as the program opens it at start, then the window's content.
  QElapsedTimer open;
  open.start();
  HistoryStore store(dir.filePath("Murmelo/history.sqlite"));
  const double storeMs = double(open.nsecsElapsed()) / 1e6;
  HistoryView view(store, service, prefs, nullptr);
  view.resize(960, 640);
  view.show();
  paint(view);
  const double openMs = double(open.nsecsElapsed()) / 1e6;
  std::printf("open store over %d records, its quick integrity check included: %.1f ms\n", count,
              storeMs);
  std::printf("open window over %d records: %.1f ms (target 300 ms)\n", count, openMs);

  // Typing: each keystroke filters, regroups and repaints. Several passes, median per key.
  std::vector<double> perKey;
  const QString query = QStringLiteral("meeting budget");
  for (int pass = 0; pass < 3; ++pass) {
    for (int length = 1; length <= query.size(); ++length) {
      QElapsedTimer key;
      key.start();
      view.searchField()->setText(query.left(length));
      paint(view);
      perKey.push_back(double(key.nsecsElapsed()) / 1e6);
    }
    QElapsedTimer clear;
    clear.start();
    view.searchField()->clear();
    paint(view);
    perKey.push_back(double(clear.nsecsElapsed()) / 1e6);
  }
  std::printf("search keystroke: median %.1f ms, worst %.1f ms over %zu keys (target 50 ms)\n",
              median(perKey), *std::max_element(perKey.begin(), perKey.end()), perKey.size());

  QElapsedTimer insert;
  insert.start();
  TranscriptionRecord record;
  record.id = TranscriptionRecord::newID();
  record.createdAt = QDateTime::currentDateTimeUtc();
  record.text = "a dictation arriving while the window is open";
  record.modelName = "openai_whisper-large-v3_turbo_954MB";
  store.insert(record);
  paint(view);
  std::printf("new dictation shown: %.1f ms\n", double(insert.nsecsElapsed()) / 1e6);
  return view.listModel().allRecords().size() == count + 1 ? 0 : 1;
}
