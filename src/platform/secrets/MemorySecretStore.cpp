/*
 * Holds secrets in a hash map; every call checks available_ first, so an unavailable store saves
 * and reads nothing.
 */
#include "platform/secrets/MemorySecretStore.h"

namespace murmelo {

bool MemorySecretStore::save(const QString& service, const QString& secret) {
  if (!available_) return false;
  // A second save under the same service replaces the first.
  secrets_.insert(service, secret);
  return true;
}

std::optional<QString> MemorySecretStore::read(const QString& service) {
  if (!available_ || !secrets_.contains(service)) return std::nullopt;
  return secrets_.value(service);
}

void MemorySecretStore::remove(const QString& service) {
  if (available_) secrets_.remove(service);
}

}  // namespace murmelo
