#pragma once

#include "platform/secrets/SecretStore.h"

namespace murmelo {

// The freedesktop Secret Service over the session D-Bus, through libsecret. Items carry the
// attribute "service" and nothing else that identifies them, so
// `secret-tool lookup service NAME` finds them too. Calls are synchronous and short; a
// missing service fails fast instead of starting one.
class SecretServiceStore : public SecretStore {
 public:
  bool save(const QString& service, const QString& secret) override;
  std::optional<QString> read(const QString& service) override;
  void remove(const QString& service) override;
};

}  // namespace murmelo
