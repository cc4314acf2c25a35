/*
 * Captures the default PulseAudio source through one connection shared by the input and every
 * stream it creates. requestMicrophoneAccess connects and looks up the default source. It refuses
 * when the server is unreachable, names no default, or the default is missing or only monitors an
 * output, and it keeps the reason under its own mutex. Each PulseCaptureStream opens a 48 kHz mono
 * float record stream on start and copies each readable fragment. It may run the fragment through
 * a VoiceProcessor, then hands it to the block handler. stop or destruction closes the stream.
 */
#include "platform/audio/PulseAudioInput.h"

#include "core/Log.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/VoiceProcessor.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <vector>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

constexpr auto serverTimeout = 2000ms;
// The server resamples and mixes down to this; voice processing runs at a native rate of
// its own and our converter only has to take it to the file's rate.
constexpr AudioFormat streamFormat{48000, 1};

struct SourceQuery {
  PulseConnection* connection = nullptr;
  std::string defaultSource;
  bool found = false;
  bool isMonitor = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<SourceQuery*>(data);
  if (info && info->default_source_name) query->defaultSource = info->default_source_name;
  query->connection->wakeWaiters();
}

// A non-zero eol only ends the lookup. A real entry sets found, and isMonitor records whether it
// mirrors an output.
void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<SourceQuery*>(data);
  if (!eol && info) {
    query->found = true;
    query->isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
  }
  query->connection->wakeWaiters();
}

class PulseCaptureStream : public AudioCaptureStream {
 public:
  PulseCaptureStream(std::shared_ptr<PulseConnection> connection, int blockFrames)
      : connection_(std::move(connection)), blockFrames_(blockFrames) {}
  ~PulseCaptureStream() override { stop(); }

  std::optional<QString> enableVoiceProcessing() override {
    QString error;
    // If creation fails, processor_ stays null and later blocks are delivered unprocessed.
    processor_ = VoiceProcessor::create(int(streamFormat.sampleRate), error);
    if (!processor_) return error;
    return std::nullopt;
  }

  AudioFormat format() const override { return streamFormat; }

  std::optional<QString> start(BlockHandler onBlock, FailureHandler onFailure) override {
    PulseConnection::Lock lock(*connection_);
    // A second start while a stream is open is refused instead of opening another.
    if (stream_) return QStringLiteral("the stream is already running");
    if (auto error = connection_->connect(serverTimeout)) return error;
    // The handlers are stored before opening, but running_ stays false. State changes during
    // opening therefore report no failure, and openStream's error is returned instead.
    onBlock_ = std::move(onBlock);
    onFailure_ = std::move(onFailure);
    if (auto error = openStream()) {
      // closeStream releases a half-opened stream and drops the handlers.
      closeStream();
      return error;
    }
    // From here on, a stream dropping out of a good state calls onFailure.
    running_ = true;
    return std::nullopt;
  }

  void stop() override {
    PulseConnection::Lock lock(*connection_);
    closeStream();
  }

 private:
  std::optional<QString> openStream() {
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, uint32_t(streamFormat.sampleRate),
                                      uint8_t(streamFormat.channels)};
    stream_ = pa_stream_new(connection_->context(), "Dictation", &sampleFormat, nullptr);
    if (!stream_) return connection_->errorText();
    pa_stream_set_state_callback(stream_, &PulseCaptureStream::onState, this);
    pa_stream_set_read_callback(stream_, &PulseCaptureStream::onRead, this);
    // Blocks of `blockFrames`; asking the server to adjust the source's latency to that
    // size keeps the first block (and every later one) from waiting on a large buffer.
    const uint32_t fragment = uint32_t(blockFrames_) * uint32_t(pa_frame_size(&sampleFormat));
    // (uint32_t)-1 leaves maxlength, tlength, prebuf and minreq at the server's defaults. Only
    // fragsize, the field that applies to record streams, is set.
    const pa_buffer_attr attributes{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                                    fragment};
    // A null device name records from the server's default source.
    if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
      return connection_->errorText();
    }
    // onState wakes waiters on every change, so the condition is re-checked until the stream
    // leaves CREATING or the timeout passes.
    const bool settled = connection_->waitUntil(
        [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }, serverTimeout);
    if (!settled) return QStringLiteral("the sound server did not open the stream in time");
    // A stream that left CREATING without reaching READY has failed or terminated.
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return connection_->errorText();
    return std::nullopt;
  }

  void closeStream() {
    running_ = false;
    onBlock_ = nullptr;
    onFailure_ = nullptr;
    if (!stream_) return;
    // The callbacks are unhooked before disconnecting, so the teardown's state changes never reach
    // onState. With stream_ null, a later call only clears the flags and handlers.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void onState(pa_stream* stream, void* self) {
    auto* capture = static_cast<PulseCaptureStream*>(self);
    capture->connection_->wakeWaiters();
    if (!capture->running_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    // running_ is cleared before the handler runs, so a failure is reported at most once per
    // start.
    capture->running_ = false;
    if (capture->onFailure_) capture->onFailure_(capture->connection_->errorText());
  }

  static void onRead(pa_stream* stream, size_t, void* self) {
    auto* capture = static_cast<PulseCaptureStream*>(self);
    // Each callback drains everything readable, not just one fragment.
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      // A peek error or an empty buffer ends the loop without a drop.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) capture->deliver(data, bytes);  // no data: a hole, skipped
      // Every successful peek, hole or not, must be dropped to move past that fragment.
      pa_stream_drop(stream);
    }
  }

  void deliver(const void* data, size_t bytes) {
    if (!onBlock_) return;
    // The samples are copied because peeked memory is valid only until the drop. samples_ is
    // reused, and trailing bytes short of a whole float are ignored.
    samples_.resize(bytes / sizeof(float));
    std::memcpy(samples_.data(), data, samples_.size() * sizeof(float));
    std::span<const float> block = samples_;
    if (processor_) block = processor_->process(block);
    // The processor may return nothing for a fragment, in which case no block is delivered.
    if (!block.empty()) onBlock_(AudioBlock{block, streamFormat});
  }

  std::shared_ptr<PulseConnection> connection_;
  int blockFrames_;
  std::unique_ptr<VoiceProcessor> processor_;
  pa_stream* stream_ = nullptr;
  bool running_ = false;
  BlockHandler onBlock_;
  FailureHandler onFailure_;
  std::vector<float> samples_;
};

}  // namespace

PulseAudioInput::PulseAudioInput() : connection_(std::make_shared<PulseConnection>("Murmelo")) {}

PulseAudioInput::~PulseAudioInput() = default;

QString PulseAudioInput::unavailableReason() const {
  std::lock_guard guard(reasonLock_);
  return unavailableReason_;
}

// Logs and stores the reason, then returns false so callers can return its result directly.
bool PulseAudioInput::unavailable(QString reason) {
  log("microphone unavailable", reason.toStdString());
  std::lock_guard guard(reasonLock_);
  unavailableReason_ = std::move(reason);
  return false;
}

bool PulseAudioInput::requestMicrophoneAccess() {
  // The connection lock is held across the connect and both queries.
  PulseConnection::Lock lock(*connection_);
  if (auto error = connection_->connect(serverTimeout)) {
    return unavailable(QStringLiteral("no sound server: ") + *error);
  }
  SourceQuery query;
  query.connection = connection_.get();
  pa_context* context = connection_->context();
  // A server that does not answer the info request counts as unreachable.
  if (!connection_->finish(pa_context_get_server_info(context, &onServerInfo, &query),
                           serverTimeout)) {
    return unavailable(QStringLiteral("no sound server: it did not answer in time"));
  }
  if (query.defaultSource.empty()) {
    return unavailable(QStringLiteral("no microphone: the sound server names no default source"));
  }
  // The result is ignored; if the lookup times out, found stays false and the source is reported
  // as not existing.
  connection_->finish(pa_context_get_source_info_by_name(context, query.defaultSource.c_str(),
                                                         &onSourceInfo, &query),
                      serverTimeout);
  // With no microphone the server falls back to the monitor of an output, which would
  // record whatever the computer plays.
  if (!query.found || query.isMonitor) {
    return unavailable(QStringLiteral("no microphone: the default source ") +
                       QString::fromStdString(query.defaultSource) +
                       (query.isMonitor ? QStringLiteral(" only monitors an output")
                                        : QStringLiteral(" does not exist")));
  }
  // On success any earlier reason is cleared, so unavailableReason returns empty.
  std::lock_guard guard(reasonLock_);
  unavailableReason_.clear();
  return true;
}

std::unique_ptr<AudioCaptureStream> PulseAudioInput::createStream(int blockFrames) {
  // Each stream holds the shared connection, keeping it alive as long as the stream exists.
  return std::make_unique<PulseCaptureStream>(connection_, blockFrames);
}

}  // namespace murmelo
