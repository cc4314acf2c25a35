/*
 * Plays one sound file at a time. play stops any current playback, decodes the whole file into
 * interleaved floats with libsndfile, connects if needed and opens a stream whose write callback
 * hands samples over as the server asks. Once all samples are written the stream is drained; the
 * drain's end, a drain that cannot be requested, or a stream leaving the good states posts
 * finishOnMainThread with the playback's number. That call releases the playback and emits stopped
 * only while the number still names the current playback, so a report from one already stopped or
 * replaced is ignored.
 */
#include "platform/audio/PulseRecordingPlayer.h"

#include "core/Log.h"
#include "platform/audio/PulseConnection.h"

#include <QFile>
#include <QMetaObject>
#include <pulse/pulseaudio.h>
#include <sndfile.h>
#include <algorithm>
#include <vector>

namespace murmelo {
namespace {

// Bounds how long play blocks when the connection has to be made or remade.
constexpr std::chrono::milliseconds kConnectTimeout{2000};

struct Sound {
  std::vector<float> samples;  // interleaved
  int sampleRate = 0;
  int channels = 0;
};

std::optional<Sound> readSound(const QString& path, QString& failure) {
  SF_INFO info{};
  SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!file) {
    // With a null handle, sf_strerror gives the error of the failed open.
    failure = QString::fromUtf8(sf_strerror(nullptr));
    return std::nullopt;
  }
  // Rejects channel counts the server cannot carry and impossible rates or lengths before they
  // reach the sample spec, whose channel field is 8 bits.
  if (info.channels <= 0 || info.channels > int(PA_CHANNELS_MAX) || info.samplerate <= 0 ||
      info.frames < 0) {
    sf_close(file);
    failure = QStringLiteral("unsupported sound format");
    return std::nullopt;
  }
  Sound sound;
  sound.sampleRate = info.samplerate;
  sound.channels = info.channels;
  // Sized from the header; for example, 2 s of 48000 Hz stereo is 96000 frames, so 192000 floats.
  sound.samples.resize(size_t(info.frames) * size_t(info.channels));
  const sf_count_t read = sf_readf_float(file, sound.samples.data(), info.frames);
  sf_close(file);
  // Shrinks to the frames actually read; a negative count gives an empty sound, which drains at
  // once and ends.
  sound.samples.resize(size_t(std::max<sf_count_t>(read, 0)) * size_t(info.channels));
  return sound;
}

}  // namespace

// One playback: the samples, how far the server has taken them, and the stream. Callbacks
// run on the server's thread with the connection's lock held.
struct PulseRecordingPlayer::Playback {
  PulseRecordingPlayer* owner;
  quint64 number;  // tells a finished playback's late report from the current one's
  Sound sound;
  size_t written = 0;  // samples handed to the server
  pa_stream* stream = nullptr;
  // Null until every sample is written; also keeps the drain to a single request.
  pa_operation* drain = nullptr;

  static void onWrite(pa_stream* stream, size_t bytes, void* data) {
    auto* self = static_cast<Playback*>(data);
    const size_t remaining = self->sound.samples.size() - self->written;
    // Counts are in samples: a request of 4096 bytes with 1000 samples left writes min(1000, 1024)
    // = 1000 samples.
    const size_t count = std::min(remaining, bytes / sizeof(float));
    if (count > 0) {
      pa_stream_write(stream, self->sound.samples.data() + self->written, count * sizeof(float),
                      nullptr, 0, PA_SEEK_RELATIVE);
      self->written += count;
    }
    // With everything handed over the drain is asked for once, and its completion reports the end;
    // if it cannot be requested the end is reported now.
    if (self->written == self->sound.samples.size() && !self->drain) {
      self->drain = pa_stream_drain(stream, &Playback::onDrained, self);
      if (!self->drain) self->reportEnd();
    }
  }

  static void onDrained(pa_stream* /*stream*/, int /*success*/, void* data) {
    static_cast<Playback*>(data)->reportEnd();
  }

  static void onState(pa_stream* stream, void* data) {
    // A failed or terminated stream ends the playback.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<Playback*>(data)->reportEnd();
  }

  // The owner outlives its playbacks, and a queued call to an owner that is gone is dropped.
  void reportEnd() {
    // Detaching the callbacks keeps the write and state callbacks from reporting this playback a
    // second time.
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    // The queued call carries only the owner and the number, never this Playback, which release
    // may have deleted before it runs.
    QMetaObject::invokeMethod(
        owner, [owner = owner, number = number] { owner->finishOnMainThread(number); },
        Qt::QueuedConnection);
  }
};

PulseRecordingPlayer::PulseRecordingPlayer(QObject* parent)
    : RecordingPlayer(parent), connection_(std::make_unique<PulseConnection>("Murmelo playback")) {}

PulseRecordingPlayer::~PulseRecordingPlayer() {
  PulseConnection::Lock lock(*connection_);
  release();
}

std::optional<QString> PulseRecordingPlayer::play(const QString& path) {
  // Any current playback ends first, with its own stopped signal.
  stop();
  QString failure;
  std::optional<Sound> sound = readSound(path, failure);
  if (!sound) return failure;

  // The lock covers connecting, creating the stream and installing playback_, so no callback sees
  // it half-built.
  PulseConnection::Lock lock(*connection_);
  if (!connection_->isReady()) {
    if (auto refused = connection_->connect(kConnectTimeout)) return *refused;
  }
  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, uint32_t(sound->sampleRate),
                                    uint8_t(sound->channels)};
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
  pa_stream* stream = pa_stream_new_with_proplist(connection_->context(), "Recording",
                                                  &sampleFormat, nullptr, properties);
  pa_proplist_free(properties);
  if (!stream) return connection_->errorText();

  // Numbers start at 1 and grow with each playback.
  playback_ = new Playback{this, ++playbackCount_, std::move(*sound), 0, stream, nullptr};
  pa_stream_set_write_callback(stream, &Playback::onWrite, playback_);
  pa_stream_set_state_callback(stream, &Playback::onState, playback_);
  if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
      0) {
    const QString reason = connection_->errorText();
    // Undoes the stream and Playback so isPlaying stays false after a failed start.
    release();
    return reason;
  }
  return std::nullopt;
}

void PulseRecordingPlayer::stop() {
  bool wasPlaying = false;
  {
    PulseConnection::Lock lock(*connection_);
    wasPlaying = playback_ != nullptr;
    release();
  }
  // Emitted after the lock is released, so slots reacting to stopped run without it.
  if (wasPlaying) emit stopped();
}

// Needs the lock. A queued end report for this playback finds it gone and does nothing.
void PulseRecordingPlayer::release() {
  // Nothing playing makes this a no-op, which lets stop run at any time.
  if (!playback_) return;
  if (playback_->drain) {
    // Cancelling keeps onDrained from firing with the Playback deleted below.
    pa_operation_cancel(playback_->drain);
    pa_operation_unref(playback_->drain);
  }
  pa_stream_set_write_callback(playback_->stream, nullptr, nullptr);
  pa_stream_set_state_callback(playback_->stream, nullptr, nullptr);
  pa_stream_disconnect(playback_->stream);
  pa_stream_unref(playback_->stream);
  delete playback_;
  playback_ = nullptr;
}

void PulseRecordingPlayer::finishOnMainThread(quint64 number) {
  {
    PulseConnection::Lock lock(*connection_);
    // A report for a playback already released, or for an earlier number, returns without
    // emitting.
    if (!playback_ || playback_->number != number) return;
    release();
  }
  emit stopped();
}

}  // namespace murmelo
