/*
 * Starts a RecordingSession either blocking or on a pool thread, relays the session's
 * capture-thread callbacks to the main thread, and stops, cancels and writes snapshots. A serial
 * number ties callbacks to the session they came from; it rises with each start and each end, so
 * anything posted by an ended session is dropped. A pending start is tracked by a shared flag,
 * letting cancel end it without waiting. The maximum-duration timer runs from adopt to
 * finishSession, and it, silence and capture failure all lead to onTimeout.
 */
#include "capture/AudioRecorder.h"

#include "core/Log.h"
#include "core/PreferenceKeys.h"
#include "core/PrivateFiles.h"
#include "core/Preferences.h"
#include "platform/audio/AudioInput.h"

#include <QFile>
#include <QLocale>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThreadPool>

namespace murmelo {

AudioRecorder::AudioRecorder(Preferences& preferences, AudioInput& input, Options options,
                             QObject* parent)
    : QObject(parent), preferences_(preferences), input_(input), options_(std::move(options)) {
  // Single shot so the limit fires once per recording; adopt restarts it each time. onTimeout is
  // checked when the timer fires, so it may be set after construction.
  timeoutTask_.setSingleShot(true);
  timeoutTask_.setTimerType(Qt::PreciseTimer);
  connect(&timeoutTask_, &QTimer::timeout, this, [this] {
    if (onTimeout) onTimeout();
  });
}

AudioRecorder::~AudioRecorder() = default;

QString AudioRecorder::defaultRecordingsDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Murmelo/recordings");
}

QString AudioRecorder::makeFileName(const QDateTime& now, QRandomGenerator& random) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // The C locale keeps the digits ASCII whatever the user's locale, and dashes in the time keep
  // the name free of colons.
  QString name = QLocale::c().toString(now.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
  name += '-';
  // Four digits of 16 values each give 65536 possible endings per second.
  for (int i = 0; i < 4; ++i) name += QChar(hex[random.bounded(16)]);
  return name + QStringLiteral(".wav");
}

std::optional<double> AudioRecorder::silenceTimeout(const QString& autoPauseMs) {
  bool ok = false;
  const QStringView text(autoPauseMs);
  // One leading sign is allowed, then only digits: "+1500" passes, while "", "-", "1.5" and "15ms"
  // are refused here.
  const QStringView digits = text.startsWith('+') || text.startsWith('-') ? text.mid(1) : text;
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const qlonglong value = text.toLongLong(&ok, 10);
  // toLongLong fails on a number too large for qlonglong, and "-200" or "0" give a value of at
  // most zero; all turn the rule off. For "1500" the result is 1.5 seconds.
  if (!ok || value <= 0) return std::nullopt;
  return double(value) / 1000.0;
}

QString AudioRecorder::newRecordingPath() const {
  const QString folder = options_.recordingsDirectory.isEmpty() ? defaultRecordingsDirectory()
                                                                : options_.recordingsDirectory;
  PrivateFiles::makeFolder(folder);  // a failure shows when the file is opened
  // A name already taken in the same second gets other random digits, so an earlier
  // recording is never overwritten.
  QString path;
  for (int attempt = 0; attempt < 16; ++attempt) {
    path =
        folder + '/' + makeFileName(QDateTime::currentDateTimeUtc(), *QRandomGenerator::global());
    if (!QFile::exists(path)) break;
  }
  return path;
}

namespace {

// Everything in a start that waits on the sound server. Throws `RecorderError`.
std::unique_ptr<RecordingSession> openSession(AudioInput& input,
                                              const RecordingSession::Settings& settings,
                                              const RecordingSession::Bridges& bridges) {
  // Access is asked for before the session is made, so a refusal throws with the input's reason
  // and no session is created.
  if (!input.requestMicrophoneAccess()) {
    throw RecorderError(RecorderError::Kind::permissionDenied, input.unavailableReason());
  }
  auto session = std::make_unique<RecordingSession>(input, settings, bridges);
  session->start();
  return session;
}

}  // namespace

RecordingSession::Settings AudioRecorder::makeSettings(const QString& path) const {
  RecordingSession::Settings settings;
  settings.requestedAt = std::chrono::steady_clock::now();
  // Preferences are read here, when the settings are made on the main thread, so the worker of an
  // asynchronous start never touches them.
  settings.url = path.isEmpty() ? newRecordingPath() : path;
  settings.silenceTimeoutSec = silenceTimeout(preferences_.string(keys::audioAutoPauseMs));
  settings.noiseSuppression = preferences_.boolean(keys::audioNoiseSuppression);
  settings.filterStartCue = preferences_.boolean(keys::hotkeySoundOnStart);
  settings.mediaClock = options_.mediaClock;
  return settings;
}

void AudioRecorder::start() {
  start(QString());
}

void AudioRecorder::start(const QString& path) {
  // A pending asynchronous start counts as busy too, so a second start is refused until it has
  // finished or been cancelled.
  if (state_ != State::idle || pendingStart_) {
    throw RecorderError(RecorderError::Kind::alreadyRecording);
  }
  const RecordingSession::Settings settings = makeSettings(path);
  // The serial is raised before the bridges are made, so the new session's callbacks carry a
  // serial no earlier session had.
  adopt(openSession(input_, settings, makeBridges(++serial_)));
}

void AudioRecorder::start(StartDone done) {
  if (state_ != State::idle || pendingStart_) {
    auto error = std::make_exception_ptr(RecorderError(RecorderError::Kind::alreadyRecording));
    // Queued, so `done` never runs inside this call, the same as for a start that succeeds.
    QMetaObject::invokeMethod(
        this, [done, error] { done(error); }, Qt::QueuedConnection);
    return;
  }
  auto pending = std::make_shared<PendingStart>();
  pendingStart_ = pending;
  QPointer<AudioRecorder> self(this);
  AudioInput* input = &input_;
  QThreadPool::globalInstance()->start([self, input, pending, done,
                                        settings = makeSettings(QString()),
                                        bridges = makeBridges(++serial_)] {
    // The session is held through a shared pointer so the function objects carrying it stay
    // copyable.
    auto session = std::make_shared<std::unique_ptr<RecordingSession>>();
    std::exception_ptr error;
    try {
      *session = openSession(*input, settings, bridges);
    } catch (...) {
      error = std::current_exception();
    }
    // Back on the main thread. Should the recorder be gone by then, the session ends
    // with this function object.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, pending, session, error, done] {
          if (self) self->finishStart(pending, std::move(*session), error, done);
        },
        Qt::QueuedConnection);
  });
}

void AudioRecorder::finishStart(const std::shared_ptr<PendingStart>& pending,
                                std::unique_ptr<RecordingSession> session, std::exception_ptr error,
                                const StartDone& done) {
  // Cleared only when it is still this start's flag; cancel may already have taken it away.
  if (pendingStart_ == pending) pendingStart_.reset();
  // A start cancelled while waiting is ended at once; cancel already raised the serial, so none of
  // its callbacks reach the client, and `done` gets no error.
  if (session && pending->cancelled) {
    session->cancel();
    session.reset();
  }
  if (session) adopt(std::move(session));
  done(error);
}

void AudioRecorder::adopt(std::unique_ptr<RecordingSession> session) {
  session_ = std::move(session);
  state_ = State::recording;
  // Cleared so lastStartLatency reports this session's delay, not the previous one's.
  lastStartLatency_.reset();
  // The longest allowed recording; when it passes, onTimeout asks for a stop just as silence does.
  timeoutTask_.start(options_.maximumDuration);
}

// Bridges run on the capture thread. Each posts to this object, so nothing runs once the
// recorder is gone, and checks the serial, so a callback posted just before a stop never
// reaches the client after it (or during the next recording).
std::function<void()> AudioRecorder::postToSession(unsigned serial, std::function<void()> action) {
  return [this, serial, action = std::move(action)] {
    QMetaObject::invokeMethod(
        this,
        [this, serial, action] {
          if (serial == serial_ && session_) action();
        },
        Qt::QueuedConnection);
  };
}

RecordingSession::Bridges AudioRecorder::makeBridges(unsigned serial) {
  RecordingSession::Bridges bridges;
  // Levels carry an argument, so they are posted directly rather than through postToSession, with
  // the same serial and session check.
  bridges.onLevel = [this, serial](float level) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, level] {
          if (serial == serial_ && session_ && onLevel) onLevel(level);
        },
        Qt::QueuedConnection);
  };
  bridges.onSilence = postToSession(serial, [this] {
    if (onTimeout) onTimeout();
  });
  bridges.onSpeechPause = postToSession(serial, [this] {
    if (onSpeechPause) onSpeechPause();
  });
  bridges.onSpeechResume = postToSession(serial, [this] {
    if (onSpeechResume) onSpeechResume();
  });
  // A broken-off capture is logged together with the file that keeps what came before it and
  // reported through onTimeout; the session stays until stop or cancel.
  bridges.onFailure = [this, serial](const QString& reason) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, reason] {
          if (serial != serial_ || !session_) return;
          log("recording interrupted",
              (reason + "; what was captured is kept in " + session_->url()).toStdString());
          if (onTimeout) onTimeout();
        },
        Qt::QueuedConnection);
  };
  return bridges;
}

void AudioRecorder::snapshot(QObject* context, std::function<void(std::optional<Recording>)> done) {
  // With no session (idle or a start still pending), `done` gets nothing, posted to `context` like
  // a real answer.
  if (!session_) {
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  // A copy of the samples, so capture goes on while the file is written.
  auto samples = std::make_shared<const std::vector<int16_t>>(session_->samplesSoFar());
  // A separate new file, so the running recording's own file is not touched.
  const QString path = newRecordingPath();
  QPointer<QObject> target(context);
  QThreadPool::globalInstance()->start([samples, path, target, done = std::move(done)] {
    std::optional<Recording> written = writeSnapshot(*samples, path);
    // When the receiver is gone, nobody would delete the file, so it is removed here.
    if (!target) {
      if (written) QFile::remove(path);
      return;
    }
    QMetaObject::invokeMethod(
        target.data(), [written, done] { done(written); }, Qt::QueuedConnection);
  });
}

std::optional<AudioRecorder::Recording> AudioRecorder::writeSnapshot(
    const std::vector<int16_t>& samples, const QString& path) {
  QString error;
  std::optional<QString> failure;
  if (auto file = WaveFileWriter::open(path, error)) {
    failure = file->write(samples);
  } else {
    failure = error;
  }
  // A half-written file is removed so no broken WAVE file is left behind.
  if (failure) {
    QFile::remove(path);
    log("writing the recording so far failed", (path + ": " + *failure).toStdString());
    return std::nullopt;
  }
  // Duration is samples over the writer's rate: at 16000 a second, 32000 samples give 2.0 s. The
  // peak level is not measured here and is 0.
  return Recording{path, double(samples.size()) / WaveFileWriter::sampleRate, 0};
}

AudioRecorder::Recording AudioRecorder::stop() {
  // Also thrown while an asynchronous start is pending, since no session exists yet.
  if (!session_) throw RecorderError(RecorderError::Kind::fileNotOpen);
  const RecordingSession::Summary summary = session_->stop();
  // The URL is read before finishSession drops the session, so the error below can still carry the
  // recording.
  Recording recording{session_->url(), summary.duration, summary.peakLevel};
  // Kept before the session goes, so lastStartLatency still answers after the stop.
  if (auto delay = session_->firstBlockDelay()) lastStartLatency_ = delay;
  finishSession();
  if (summary.failure) {
    throw RecorderError(RecorderError::Kind::interrupted, *summary.failure, recording);
  }
  return recording;
}

void AudioRecorder::cancel() {
  // A pending start ends when it arrives; a new start need not wait for it.
  if (pendingStart_) std::exchange(pendingStart_, nullptr)->cancelled = true;
  if (session_) {
    if (auto delay = session_->firstBlockDelay()) lastStartLatency_ = delay;
    session_->cancel();
  }
  finishSession();
}

// Raising the serial makes any callback still queued from the ended session fail its check.
void AudioRecorder::finishSession() {
  session_.reset();
  ++serial_;
  state_ = State::idle;
  timeoutTask_.stop();
}

std::optional<std::chrono::microseconds> AudioRecorder::lastStartLatency() const {
  // While recording, the live session's delay wins; otherwise the one kept from the last ended
  // session.
  if (session_) {
    if (auto delay = session_->firstBlockDelay()) return delay;
  }
  return lastStartLatency_;
}

}  // namespace murmelo
