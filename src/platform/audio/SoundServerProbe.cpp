/*
 * Gathers what the microphone check reports about the sound server, in two steps. queryServer
 * opens a short-lived connection, records that the server answered and asks for its name and
 * default source, waiting on a flag that the info callback sets before waking the waiter. Only
 * when that succeeds and names a source does checkSource run: it asks PulseAudioInput whether a
 * microphone can be used and, given a duration, records that long while tracking the loudest
 * sample, reported in dBFS.
 */
#include "platform/audio/SoundServerProbe.h"

#include "platform/audio/PulseAudioInput.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace murmelo {
namespace {

using namespace std::chrono_literals;
constexpr auto kServerTimeout = 2000ms;

struct ServerQuery {
  PulseConnection* connection = nullptr;
  bool done = false;
  QString name;
  QString defaultSource;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<ServerQuery*>(data);
  // A null info still marks the query done; the name then falls back below.
  if (info) {
    query->name = QStringLiteral("%1 %2").arg(QString::fromUtf8(info->server_name),
                                              QString::fromUtf8(info->server_version));
    if (info->default_source_name)
      query->defaultSource = QString::fromUtf8(info->default_source_name);
  }
  query->done = true;
  query->connection->wakeWaiters();
}

// Fills the server's name; the source comes from PulseAudioInput's own check, which also
// rejects a monitor standing in for a missing microphone.
bool queryServer(SoundServerFacts& facts) {
  PulseConnection connection("Murmelo doctor");
  // Held for the whole query; waitUntil releases it while waiting so the callback can run.
  PulseConnection::Lock lock(connection);
  if (auto error = connection.connect(kServerTimeout)) {
    facts.error = *error;
    return false;
  }
  facts.serverReachable = true;
  ServerQuery query;
  query.connection = &connection;
  pa_operation* operation = pa_context_get_server_info(connection.context(), &onServerInfo, &query);
  if (operation) {
    connection.waitUntil([&] { return query.done; }, kServerTimeout);
    // Cancelling whether or not it finished keeps a late reply from writing into query after this
    // function returns.
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
  facts.serverName = query.name.isEmpty() ? QStringLiteral("sound server") : query.name;
  facts.defaultSource = query.defaultSource;
  return true;
}

void checkSource(SoundServerFacts& facts, std::optional<std::chrono::milliseconds> duration) {
  PulseAudioInput input;
  if (!input.requestMicrophoneAccess()) {
    // A source the input rejects counts as none, so the report shows no capture device.
    facts.defaultSource.clear();
    return;
  }
  if (!duration) return;
  facts.levelTested = true;
  // Written by the block callback while this thread sleeps, and read after the stream stops.
  std::atomic<float> peak{0.0f};
  auto stream = input.createStream(1024);
  if (auto error = stream->start(
          [&peak](const AudioBlock& block) {
            float loudest = peak.load();
            for (float s : block.samples) loudest = std::max(loudest, std::fabs(s));
            peak.store(loudest);
          },
          [](const QString&) {})) {
    facts.error = *error;
    return;
  }
  std::this_thread::sleep_for(*duration);
  stream->stop();
  const float loudest = peak.load();
  facts.peakDbfs =
      loudest > 0 ? 20.0 * std::log10(double(loudest)) : -std::numeric_limits<double>::infinity();
}

}  // namespace

SoundServerFacts probeSoundServer(std::optional<std::chrono::milliseconds> levelTest) {
  SoundServerFacts facts;
  if (queryServer(facts) && !facts.defaultSource.isEmpty()) checkSource(facts, levelTest);
  return facts;
}

}  // namespace murmelo
