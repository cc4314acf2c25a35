/*
 * Finds the readable input name over a short-lived PulseAudio connection. It asks for server info
 * first to learn the default source's name. It then walks the source list, remembering the first
 * real capture source and whichever one matches the default. The callbacks fill a NameQuery and
 * wake the call waiting in finish.
 */
#include "platform/audio/InputDeviceName.h"

#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <string>

namespace murmelo {
namespace {

using namespace std::chrono_literals;
constexpr auto serverTimeout = 2000ms;

struct NameQuery {
  PulseConnection* connection = nullptr;
  std::string defaultSource;
  QString defaultName;   // the default source's description, when it is a capture source
  QString firstCapture;  // the first capture source's description
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<NameQuery*>(data);
  if (info && info->default_source_name) query->defaultSource = info->default_source_name;
  query->connection->wakeWaiters();
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<NameQuery*>(data);
  // A source with monitor_of_sink set mirrors an output, so it is skipped. The description is
  // preferred, with the internal name as fallback.
  if (!eol && info && info->monitor_of_sink == PA_INVALID_INDEX) {
    const QString name = QString::fromUtf8(info->description ? info->description : info->name);
    if (query->firstCapture.isEmpty()) query->firstCapture = name;
    if (info->name && query->defaultSource == info->name) query->defaultName = name;
  }
  query->connection->wakeWaiters();
}

}  // namespace

QString defaultInputDeviceName() {
  PulseConnection connection("Murmelo settings");
  PulseConnection::Lock lock(connection);
  // connect returns an error text when it fails, and the name is then empty.
  if (connection.connect(serverTimeout)) return {};
  NameQuery query;
  query.connection = &connection;
  pa_context* context = connection.context();
  // Server info must arrive before the list so onSource can compare each entry with the default.
  connection.finish(pa_context_get_server_info(context, &onServerInfo, &query), serverTimeout);
  connection.finish(pa_context_get_source_info_list(context, &onSource, &query), serverTimeout);
  return query.defaultName.isEmpty() ? query.firstCapture : query.defaultName;
}

}  // namespace murmelo
