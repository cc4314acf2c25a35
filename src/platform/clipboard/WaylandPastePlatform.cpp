#include "platform/clipboard/WaylandPastePlatform.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

namespace murmelo {
namespace {

constexpr int kToolTimeoutMs = 1000;
constexpr int kWatchIntervalMs = 50;
const QString kTextType = QStringLiteral("text/plain;charset=utf-8");
// The type by which clipboard managers (Klipper, and those that follow it) know content to
// keep no copy of.
const QString kTransientHint = QStringLiteral("x-kde-passwordManagerHint");

// Runs a wl-clipboard tool; nothing when it fails or is missing. wl-copy returns once the
// selection is set, leaving a background process to serve it.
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

std::optional<QByteArray> currentTypes() {
  return run("wl-paste", {"--list-types"});
}

bool offers(const QByteArray& types, const QString& type) {
  return types.split('\n').contains(type.toUtf8());
}

QString newMarkerType() {
  return QStringLiteral("text/x-murmelo-paste-") + QUuid::createUuid().toString(QUuid::Id128);
}

// wtype types through the compositor's virtual-keyboard protocol (sway, Hyprland and other
// wlroots compositors), which needs no device access. Its keyboard carries its own
// modifier state, so a push-to-talk key still held on the real keyboard does not mix in.
std::optional<PasteError> sendWithWtype(PasteChord chord) {
  if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty()) {
    return PasteError::noEventSource;
  }
  QStringList args{"-M", "ctrl"};
  if (chord == PasteChord::controlShiftV)
    args << "-M"
         << "shift";
  args << "-k"
       << "v";
  if (chord == PasteChord::controlShiftV)
    args << "-m"
         << "shift";
  args << "-m"
       << "ctrl";
  if (run("wtype", args)) return std::nullopt;
  log("Paste keystroke failed",
      "wtype could not send it (the compositor may lack the "
      "virtual-keyboard protocol)");
  return PasteError::eventPostFailed;
}

// wl-copy offers a single type: plain text if there was any, else the owner's first.
const PasteboardSnapshot::Entry* bestEntry(const PasteboardSnapshot::Item& item) {
  for (const QString& text :
       {kTextType, QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING")}) {
    for (const auto& entry : item) {
      if (entry.type == text) return &entry;
    }
  }
  return item.isEmpty() ? nullptr : &item.first();
}

// The text under the types text readers ask for, the X11 ones included for Xwayland
// clients; marked transient for clipboard managers when it is.
PasteboardSnapshot::Item textItem(const QString& text, bool transient) {
  const QByteArray utf8 = text.toUtf8();
  PasteboardSnapshot::Item item;
  for (const QString& type :
       {kTextType, QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING"),
        QStringLiteral("STRING"), QStringLiteral("TEXT")}) {
    item.append({type, utf8, type, 8});
  }
  if (transient) item.append({kTransientHint, QByteArrayLiteral("secret"), kTransientHint, 8});
  return item;
}

PasteboardSnapshot snapshotOf(WaylandDataControl& control) {
  PasteboardSnapshot::Item item = control.content();
  if (item.isEmpty()) return {};
  return {{item}};
}

// Every type through wl-paste, one run per type.
PasteboardSnapshot toolSnapshot() {
  const auto types = currentTypes();
  if (!types) return {};
  PasteboardSnapshot::Item item;
  qsizetype budget = PasteboardSnapshot::kByteLimit;
  QStringList leftOut;
  for (const QByteArray& type : types->split('\n')) {
    if (type.isEmpty()) continue;
    if (auto data = run("wl-paste", {"--no-newline", "--type", QString::fromUtf8(type)})) {
      if (data->size() > budget) {
        leftOut << QString::fromUtf8(type);
        continue;
      }
      budget -= data->size();
      item.append({QString::fromUtf8(type), *data, QString::fromUtf8(type), 8});
    }
  }
  if (!leftOut.isEmpty()) {
    log("Clipboard snapshot incomplete",
        QStringLiteral("left out %1: over the %2 MB kept of the clipboard")
            .arg(leftOut.join(QStringLiteral(", ")))
            .arg(PasteboardSnapshot::kByteLimit / (1024 * 1024)));
  }
  if (item.isEmpty()) return {};
  return {{item}};
}

}  // namespace

WaylandPastePlatform::WaylandPastePlatform(QObject* parent)
    : PastePlatform(parent), control_(WaylandDataControl::connect()) {
  if (control_) {
    connect(control_.get(), &WaylandDataControl::served, this, &WaylandPastePlatform::onServed);
    connect(control_.get(), &WaylandDataControl::taken, this, &WaylandPastePlatform::onTaken);
    return;
  }
  log("Wayland clipboard", "no clipboard-control interface here: wl-copy offers one read");
  watch_.setInterval(kWatchIntervalMs);
  connect(&watch_, &QTimer::timeout, this, &WaylandPastePlatform::watchTransient);
}

WaylandPastePlatform::~WaylandPastePlatform() = default;

PasteboardSnapshot WaylandPastePlatform::snapshot() {
  return control_ ? snapshotOf(*control_) : toolSnapshot();
}

void WaylandPastePlatform::requestSnapshot(QObject* context,
                                           std::function<void(PasteboardSnapshot)> done) {
  // Our own content is at hand; read from elsewhere, it would be served by this very thread.
  if (control_ && control_->ownsClipboard()) {
    return PastePlatform::requestSnapshot(context, std::move(done));
  }
  const bool control = control_ != nullptr;
  reader_.start(
      [control]() -> PasteboardSnapshot {
        if (!control) return toolSnapshot();
        const std::unique_ptr<WaylandDataControl> reader = WaylandDataControl::connect();
        return reader ? snapshotOf(*reader) : PasteboardSnapshot{};
      },
      context, std::move(done));
}

std::optional<PasteError> WaylandPastePlatform::setTransientText(const QString& text) {
  transientText_ = text;
  if (!control_) return setToolTransientText(text);
  awaitingFetch_ = false;
  if (!control_->offer(textItem(text, true))) {
    log("Clipboard unavailable", "the compositor's clipboard connection is gone");
    return PasteError::clipboardUnavailable;
  }
  return std::nullopt;
}

void WaylandPastePlatform::beforeKeystroke() {
  if (!control_) return;
  // Reads asked for until now (a clipboard manager's, at once on the new selection) are
  // served and their news delivered while not yet awaited.
  control_->servePending();
  QCoreApplication::sendPostedEvents(control_.get(), QEvent::MetaCall);
  awaitingFetch_ = true;
}

// A read after the keystroke counts as the target's. The text stays on offer until the
// restore, so a target that reads after a late clipboard manager still finds it.
void WaylandPastePlatform::onServed(const QString& type) {
  if (!awaitingFetch_ || type == kTransientHint) return;
  awaitingFetch_ = false;
  emit transientTextFetched();
}

void WaylandPastePlatform::onTaken() {
  awaitingFetch_ = false;
  emit clipboardTaken();
}

std::optional<PasteError> WaylandPastePlatform::setToolTransientText(const QString& text) {
  watch_.stop();
  transientMarker_.clear();
  const QString marker = newMarkerType();
  if (!run("wl-copy", {"--paste-once", "--type", marker}, text.toUtf8())) {
    log("Clipboard unavailable", "wl-copy could not set the clipboard");
    return PasteError::clipboardUnavailable;
  }
  transientMarker_ = marker;
  watch_.start();
  return std::nullopt;
}

void WaylandPastePlatform::watchTransient() {
  const auto types = currentTypes();
  if (types && offers(*types, transientMarker_)) return;
  watch_.stop();
  if (types) {
    transientMarker_.clear();
    emit clipboardTaken();
  } else {
    emit transientTextFetched();
  }
}

bool WaylandPastePlatform::holdsClipboard() const {
  return control_ ? control_->ownsClipboard() : holdsToolClipboard();
}

// The transient text is still on offer, or was fetched and left the clipboard empty; false
// once another client has copied, even the same text.
bool WaylandPastePlatform::holdsToolClipboard() const {
  if (transientMarker_.isEmpty()) return false;
  const auto types = currentTypes();
  return !types || offers(*types, transientMarker_);
}

bool WaylandPastePlatform::restore(const PasteboardSnapshot& snapshot) {
  if (!control_) return restoreWithTools(snapshot);
  awaitingFetch_ = false;
  // Asked of the compositor right before the offer, and a copy racing it wins: the
  // compositor takes the later of the two.
  if (!control_->ownsClipboard()) {
    log("Clipboard not restored", "another application copied since the paste");
    return false;
  }
  if (control_->offer(snapshot.isEmpty() ? PasteboardSnapshot::Item{} : snapshot.items.first())) {
    return true;
  }
  log("Clipboard restore failed", "the compositor's clipboard connection is gone");
  return false;
}

bool WaylandPastePlatform::restoreWithTools(const PasteboardSnapshot& snapshot) {
  watch_.stop();
  // Asked again right before the copy: a client that copied since the caller last looked
  // keeps its content. wl-copy cannot make the copy conditional, so a copy in the few
  // milliseconds between this check and the restore can still be replaced.
  const bool ours = holdsToolClipboard();
  transientMarker_.clear();
  if (!ours) {
    log("Clipboard not restored", "another application copied since the paste");
    return false;
  }
  if (snapshot.isEmpty()) return run("wl-copy", {"--clear"}).has_value();
  const PasteboardSnapshot::Entry* entry = bestEntry(snapshot.items.first());
  if (!entry) return false;
  if (snapshot.items.first().size() > 1) {
    log("Clipboard restored in part", "only " + entry->type + " could be put back");
  }
  if (!run("wl-copy", {"--type", entry->type}, entry->data)) {
    log("Clipboard restore failed", "wl-copy could not set the clipboard");
    return false;
  }
  return true;
}

std::optional<PasteError> WaylandPastePlatform::sendPasteChord(PasteChord chord) {
  auto error = keyboard_.sendChord(chord);
  if (error == PasteError::noEventSource) error = sendWithWtype(chord);
  if (error && holdsClipboard()) {
    // Nothing will paste: leave the text for the user to paste by hand, as often as needed,
    // and for clipboard managers to keep.
    awaitingFetch_ = false;
    if (control_) {
      control_->offer(textItem(transientText_, false));
      return error;
    }
    watch_.stop();
    transientMarker_.clear();
    run("wl-copy", {"--type", kTextType}, transientText_.toUtf8());
  }
  return error;
}

bool WaylandPastePlatform::keepServingAfterExit() {
  return control_ && control_->keepServingAfterExit();
}

}  // namespace murmelo
