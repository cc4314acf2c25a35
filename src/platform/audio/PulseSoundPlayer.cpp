/*
 * Plays short cues without blocking the caller. play queues the cue under the connection's lock
 * and either starts its stream at once or begins connecting; the state listener set in the
 * constructor plays the queue when the connection becomes ready, or drops it with a log line when
 * the connection fails. Each cue gets its own stream and a heap Playback holding its samples; once
 * the stream is ready the state callback writes them all, drains and disconnects, and the
 * terminated state frees both stream and Playback.
 */
#include "platform/audio/PulseSoundPlayer.h"

#include "core/Log.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/SoundCues.h"

#include <pulse/pulseaudio.h>

namespace murmelo {
namespace {

// One playback of one cue; frees itself when the server has played it or dropped it.
struct Playback {
  std::vector<float> samples;
  bool written = false;

  static void onState(pa_stream* stream, void* data) {
    auto* playback = static_cast<Playback*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // written keeps each cue to a single write.
    if (state == PA_STREAM_READY && !playback->written) {
      playback->written = true;
      // The whole cue goes in one write; the start cue is 0.12 s × 48000 = 5760 floats, 23040
      // bytes.
      pa_stream_write(stream, playback->samples.data(), playback->samples.size() * sizeof(float),
                      nullptr, 0, PA_SEEK_RELATIVE);
      pa_operation* drain = pa_stream_drain(stream, &Playback::onDrained, playback);
      // Only the drain's callback matters, so the operation handle is released at once.
      if (drain) pa_operation_unref(drain);
    } else if (!PA_STREAM_IS_GOOD(state)) {
      // Covers the terminated state that follows the disconnect in onDrained, as well as a
      // failure.
      finish(stream, playback);
    }
  }

  static void onDrained(pa_stream* stream, int, void* data) {
    pa_stream_disconnect(stream);  // ends in the terminated state, which frees
    (void)data;
  }

  static void finish(pa_stream* stream, Playback* playback) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    // The callback is detached first so no later state change reaches the deleted Playback.
    pa_stream_unref(stream);
    delete playback;
  }
};

}  // namespace

PulseSoundPlayer::PulseSoundPlayer()
    : connection_(std::make_unique<PulseConnection>("Murmelo sounds")) {
  PulseConnection::Lock lock(*connection_);
  // Runs on the loop thread with the lock held, so pending_ can be used directly.
  connection_->setStateListener([this] {
    if (connection_->isReady()) {
      playPending();
    } else if (!connection_->isConnecting() && !pending_.empty()) {
      pending_.clear();
      log("sound playback failed", connection_->errorText().toStdString());
    }
  });
}

PulseSoundPlayer::~PulseSoundPlayer() = default;

void PulseSoundPlayer::play(SoundCue cue) {
  PulseConnection::Lock lock(*connection_);
  pending_.push_back(cue);
  if (connection_->isReady()) {
    playPending();
  } else {
    // Returns at once when an attempt is already under way, so repeated cues start only one
    // connection.
    connection_->beginConnect();
  }
}

void PulseSoundPlayer::playPending() {
  // Only reached with the connection ready and the lock held.
  for (SoundCue cue : pending_) startStream(cue);
  pending_.clear();
}

void PulseSoundPlayer::startStream(SoundCue cue) {
  // Mono at the cues' rate, matching what SoundCues::samples produces.
  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, SoundCues::sampleRate, 1};
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
  pa_stream* stream = pa_stream_new_with_proplist(
      connection_->context(), cue == SoundCue::start ? "Start cue" : "Pasted cue", &sampleFormat,
      nullptr, properties);
  pa_proplist_free(properties);
  if (!stream) {
    log("sound playback failed", connection_->errorText().toStdString());
    return;
  }
  auto* playback = new Playback{SoundCues::samples(cue)};
  pa_stream_set_state_callback(stream, &Playback::onState, playback);
  if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
      0) {
    log("sound playback failed", connection_->errorText().toStdString());
    // Freed here because the callback is detached before any later state change could reach it.
    Playback::finish(stream, playback);
  }
}

}  // namespace murmelo
