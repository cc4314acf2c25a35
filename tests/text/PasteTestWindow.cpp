// A window with one focused text field, driven through standard input, for the paste tests.
// It prints "ready <window id>" once shown, then answers one line per command:
//   own DIR          take the clipboard with one type per file of DIR ("image_png" is
//                    image/png); answers "owned"
//   text             answers "text <the field's text>"
//   clear            empties the field; answers "cleared"
//   slow-paste MS    keeps the event loop busy for MS milliseconds when the next paste
//                    keystroke arrives (a slow application); answers "slow"
//   copy-on-paste T  copies T to the clipboard as soon as the field's text changes (a user
//                    copying during the paste); answers "armed"
//   watch            answers "changed <steady-clock microseconds>" when the field's text
//                    next changes (for latency figures); nothing until then
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <chrono>

#include <cstdio>
#include <utility>
#include <unistd.h>

namespace {

void answer(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

QMimeData* mimeDataFromFolder(const QString& path) {
  auto* data = new QMimeData;
  const QDir dir(path);
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    data->setData(QString(name).replace(u'_', u'/'), file.readAll());
  }
  return data;
}

// Holds up the paste keystroke, as a busy application would.
class SlowPaste : public QObject {
 public:
  explicit SlowPaste(unsigned long& ms) : ms_(ms) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && ms_ > 0 &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
      QThread::msleep(std::exchange(ms_, 0));
    }
    return false;
  }

 private:
  unsigned long& ms_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLineEdit field;
  field.setWindowTitle(QStringLiteral("Paste test"));
  field.resize(400, 40);
  field.show();
  field.activateWindow();
  field.setFocus();

  QString copyOnPaste;
  bool watching = false;
  unsigned long slowPasteMs = 0;
  SlowPaste slowPaste(slowPasteMs);
  field.installEventFilter(&slowPaste);
  QObject::connect(&field, &QLineEdit::textChanged, [&](const QString&) {
    if (std::exchange(watching, false)) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      answer("changed " +
             QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    }
    if (copyOnPaste.isEmpty()) return;
    QGuiApplication::clipboard()->setText(copyOnPaste);
    copyOnPaste.clear();
  });

  const auto run = [&](const QString& line) {
    const QString command = line.section(u' ', 0, 0);
    const QString argument = line.section(u' ', 1);
    if (command == u"own") {
      QGuiApplication::clipboard()->setMimeData(mimeDataFromFolder(argument));
      answer("owned");
    } else if (command == u"text") {
      answer("text " + field.text());
    } else if (command == u"clear") {
      field.clear();
      answer("cleared");
    } else if (command == u"slow-paste") {
      slowPasteMs = argument.toULong();
      answer("slow");
    } else if (command == u"watch") {
      watching = true;
    } else if (command == u"copy-on-paste") {
      copyOnPaste = argument;
      answer("armed");
    }
  };
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, got);
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      run(QString::fromUtf8(pending.left(end)));
      pending.remove(0, end + 1);
    }
  });

  QTimer::singleShot(100, [&] { answer("ready " + QString::number(field.winId())); });
  return QApplication::exec();
}
