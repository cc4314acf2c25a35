#pragma once

#include "platform/secrets/SecretStore.h"

#include <QHash>

namespace murmelo {

// Secrets in memory, for tests. `setAvailable(false)` behaves like a desktop without a
// secret service: nothing can be saved or read.
class MemorySecretStore : public SecretStore {
 public:
  bool save(const QString& service, const QString& secret) override;
  std::optional<QString> read(const QString& service) override;
  void remove(const QString& service) override;

  void setAvailable(bool available) { available_ = available; }

 private:
  QHash<QString, QString> secrets_;
  bool available_ = true;
};

}  // namespace murmelo
