#include "platform/clipboard/WaylandPastePlatform.h"

#include "core/Log.h"

#include <QProcess>

namespace murmelo {
namespace {

constexpr int kToolTimeoutMs = 1000;
const QString kTextType = QStringLiteral("text/plain;charset=utf-8");

// Runs a wl-clipboard tool; nothing when it fails or is missing.
std::optional<QByteArray> run(const QString& program, const QStringList& args,
                              const QByteArray& input = {}) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted(kToolTimeoutMs)) return std::nullopt;
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(kToolTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// wl-copy offers a single type: plain text if there was any, else the owner's first.
const PasteboardSnapshot::Entry* bestEntry(const PasteboardSnapshot& snapshot) {
  const PasteboardSnapshot::Item& item = snapshot.items.first();
  for (const QString& text : {kTextType, QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING")}) {
    for (const auto& entry : item) {
      if (entry.type == text) return &entry;
    }
  }
  return item.isEmpty() ? nullptr : &item.first();
}

}  // namespace

WaylandPastePlatform::WaylandPastePlatform(QObject* parent) : PastePlatform(parent) {}

WaylandPastePlatform::~WaylandPastePlatform() { stopTransient(); }

PasteboardSnapshot WaylandPastePlatform::snapshot() {
  const auto types = run("wl-paste", {"--list-types"});
  if (!types) return {};
  PasteboardSnapshot::Item item;
  for (const QByteArray& type : types->split('\n')) {
    if (type.isEmpty()) continue;
    if (auto data = run("wl-paste", {"--no-newline", "--type", QString::fromUtf8(type)})) {
      item.append({QString::fromUtf8(type), *data, QString::fromUtf8(type), 8});
    }
  }
  if (item.isEmpty()) return {};
  return {{item}};
}

std::optional<PasteError> WaylandPastePlatform::setTransientText(const QString& text) {
  stopTransient();
  transient_ = new QProcess(this);
  transient_->start("wl-copy", {"--foreground", "--paste-once", "--type", kTextType});
  if (!transient_->waitForStarted(kToolTimeoutMs)) {
    log("Clipboard unavailable", "wl-copy could not be started");
    stopTransient();
    return PasteError::clipboardUnavailable;
  }
  transient_->write(text.toUtf8());
  transient_->closeWriteChannel();
  transientText_ = text;
  // It exits after serving one paste (or on losing the clipboard, which holdsClipboard()
  // tells apart).
  connect(transient_, &QProcess::finished, this, &PastePlatform::transientTextFetched);
  return std::nullopt;
}

bool WaylandPastePlatform::holdsClipboard() const {
  if (!run("wl-paste", {"--list-types"})) return true;  // empty: nobody took it
  const auto current = run("wl-paste", {"--no-newline", "--type", kTextType});
  return current && QString::fromUtf8(*current) == transientText_;
}

void WaylandPastePlatform::restore(const PasteboardSnapshot& snapshot) {
  stopTransient();
  if (snapshot.isEmpty()) {
    run("wl-copy", {"--clear"});
    return;
  }
  const PasteboardSnapshot::Entry* entry = bestEntry(snapshot);
  if (!entry) return;
  if (snapshot.items.first().size() > 1) {
    log("Clipboard restored in part", "only " + entry->type + " could be put back");
  }
  // wl-copy serves from the background until another client takes the clipboard.
  if (!run("wl-copy", {"--type", entry->type}, entry->data)) {
    log("Clipboard restore failed", "wl-copy could not be run");
  }
}

std::optional<PasteError> WaylandPastePlatform::sendPasteChord(PasteChord chord) {
  return keyboard_.sendChord(chord);
}

bool WaylandPastePlatform::keepServingAfterExit() {
  if (!transient_ || transient_->state() == QProcess::NotRunning) return false;
  // The transient copy ends with this process; leave the text with a wl-copy of its own.
  const QString text = transientText_;
  stopTransient();
  return run("wl-copy", {"--type", kTextType}, text.toUtf8()).has_value();
}

void WaylandPastePlatform::stopTransient() {
  if (!transient_) return;
  transient_->disconnect(this);
  transient_->kill();
  transient_->waitForFinished(kToolTimeoutMs);
  delete transient_;
  transient_ = nullptr;
}

}  // namespace murmelo
