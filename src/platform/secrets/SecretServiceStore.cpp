// libsecret (through GLib) must come before any Qt header that defines `signals`.
#include <libsecret/secret.h>

#include "platform/secrets/SecretServiceStore.h"

#include "core/Log.h"
#include "platform/desktop/BusProbe.h"

#include <QByteArray>

namespace murmelo {
namespace {

// DONT_MATCH_NAME makes lookups match on the "service" attribute alone, not on the schema name.
// The attribute list ends with a null entry. The static keeps the returned pointer valid for every
// call.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "app.murmelo.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

// Logs and frees a GError; true when there was one.
bool failed(GError* error, const char* what) {
  if (!error) return false;
  log(what, error->message);
  g_error_free(error);
  return true;
}

}  // namespace

bool SecretServiceStore::save(const QString& service, const QString& secret) {
  // Without this check, libsecret would try to reach a bus that is not there; here the call fails
  // at once.
  if (!hasSessionBus()) {
    log("secret not saved", "no D-Bus session bus, so no secret service is running");
    return false;
  }
  // Clearing first leaves only the new item under this service.
  remove(service);
  const QByteArray name = service.toUtf8();
  // The label is what keyring programs display for the item.
  const QByteArray label = "Murmelo: " + name;
  QByteArray value = secret.toUtf8();
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                     label.constData(), value.constData(), nullptr,
                                                     &error, "service", name.constData(), nullptr);
  // Overwrites this UTF-8 copy of the secret once libsecret has it, so it does not stay in freed
  // memory.
  value.fill('\0');
  if (failed(error, "secret not saved")) return false;
  return stored;
}

std::optional<QString> SecretServiceStore::read(const QString& service) {
  if (!hasSessionBus()) {
    log("secret not read", "no D-Bus session bus, so no secret service is running");
    return std::nullopt;
  }
  const QByteArray name = service.toUtf8();
  GError* error = nullptr;
  gchar* value =
      secret_password_lookup_sync(schema(), nullptr, &error, "service", name.constData(), nullptr);
  // No value and no error means no item is stored under this service, which is also reported as
  // nothing.
  if (failed(error, "secret not read") || !value) return std::nullopt;
  QString secret = QString::fromUtf8(value);
  secret_password_free(value);
  return secret;
}

void SecretServiceStore::remove(const QString& service) {
  if (!hasSessionBus()) return;
  const QByteArray name = service.toUtf8();
  GError* error = nullptr;
  // Clearing a service with no stored item is not an error; only a GError is logged.
  secret_password_clear_sync(schema(), nullptr, &error, "service", name.constData(), nullptr);
  failed(error, "secret not removed");
}

}  // namespace murmelo
