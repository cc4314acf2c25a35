/*
 * The system store is always the libsecret Secret Service one.
 */
#include "platform/secrets/SecretStore.h"

#include "platform/secrets/SecretServiceStore.h"

namespace murmelo {

std::unique_ptr<SecretStore> makeSystemSecretStore() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace murmelo
